// The korbd page's live part: takes each receiver's state from /events (Server-Sent Events)
// and renders its card the way the server renders the first paint (korbd/web_page.cpp).
"use strict";
(function () {
  const N = 3600; // seconds of the timing charts
  const SERIES = ["bias_ns", "bias_rate_ppb", "pps_quantization_ns"];
  const history = new Map(); // port -> {start, bias_ns: [...], ...}
  let updates = 0;
  let source = null;

  function esc(s) {
    return String(s).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" }[c]));
  }
  function fixed(v, d) { return Number(v).toFixed(d); }
  function ratio(level, dbhz) {
    const t = dbhz ? (level - 25) / 25 : level / 20;
    return Math.min(1, Math.max(0, t));
  }
  function colour(level, dbhz) { return "hsl(" + fixed(120 * ratio(level, dbhz), 0) + ",70%,40%)"; }

  function sky(r) {
    const dbhz = r.level_unit === "dB-Hz";
    let out = '<svg class="sky" viewBox="-115 -115 230 230" role="img" aria-label="Sky plot of ' + esc(r.port) + '">' +
      '<circle class="ring" r="100"/><circle class="ring" r="66.7"/><circle class="ring" r="33.3"/>' +
      '<line class="ring" x1="-100" y1="0" x2="100" y2="0"/><line class="ring" x1="0" y1="-100" x2="0" y2="100"/>' +
      '<text class="compass" x="0" y="-104">N</text><text class="compass" x="108" y="4">E</text>' +
      '<text class="compass" x="0" y="112">S</text><text class="compass" x="-108" y="4">W</text>';
    for (const s of r.satellites) {
      if (s.el === undefined || s.az === undefined) continue;
      const el = Math.min(90, Math.max(0, s.el));
      const az = s.az * Math.PI / 180;
      const rad = 100 * (90 - el) / 90;
      const x = fixed(rad * Math.sin(az), 1), yv = -rad * Math.cos(az), y = fixed(yv, 1);
      const fill = s.level !== undefined ? colour(s.level, dbhz) : "#888";
      out += '<g class="sat ' + (s.used ? "used" : "unused") + '"><circle cx="' + x + '" cy="' + y + '" r="7" fill="' + fill +
        '"/><text x="' + x + '" y="' + fixed(yv + 3, 1) + '">' + s.prn + "</text><title>PRN " + s.prn +
        (s.used ? ", used" : ", not used") + "</title></g>";
    }
    return out + "</svg>";
  }

  function table(r) {
    let out = '<table class="sats"><caption>Satellites of ' + esc(r.port) + '</caption><thead><tr><th scope="col">PRN</th>' +
      '<th scope="col">Elevation</th><th scope="col">Azimuth</th><th scope="col">Signal (' + esc(r.level_unit) +
      ')</th><th scope="col">Used</th></tr></thead><tbody>';
    for (const s of r.satellites) {
      out += "<tr><td>" + s.prn + "</td><td>" + (s.el !== undefined ? fixed(s.el, 0) + "°" : "–") + "</td><td>" +
        (s.az !== undefined ? fixed(s.az, 0) + "°" : "–") + "</td><td>" + (s.level !== undefined ? fixed(s.level, 1) : "–") +
        "</td><td>" + (s.used ? "yes" : "no") + "</td></tr>";
    }
    if (r.satellites.length === 0) out += '<tr><td colspan="5">No satellites reported</td></tr>';
    return out + "</tbody></table>";
  }

  function bars(r) {
    const dbhz = r.level_unit === "dB-Hz";
    const n = Math.max(r.satellites.length, 1);
    let out = '<svg class="bars" viewBox="0 0 ' + n * 26 + ' 90" role="img" aria-label="Signal levels">';
    r.satellites.forEach((s, i) => {
      const level = s.level !== undefined ? s.level : 0;
      const h = 8 + 62 * ratio(level, dbhz);
      out += '<g class="bar ' + (s.used ? "used" : "unused") + '"><rect x="' + (i * 26 + 3) + '" y="' + fixed(76 - h, 1) +
        '" width="20" height="' + fixed(h, 1) + '" fill="' + colour(level, dbhz) + '"/><text x="' + (i * 26 + 13) +
        '" y="88">' + s.prn + '</text><text x="' + (i * 26 + 13) + '" y="' + fixed(72 - h, 1) + '">' +
        (s.level !== undefined ? fixed(level, 0) : "") + "</text></g>";
    });
    return out + "</svg>";
  }

  function chart(title, unit, values) {
    let lo = Infinity, hi = -Infinity, last = NaN;
    for (const v of values) {
      if (typeof v !== "number") continue;
      lo = Math.min(lo, v); hi = Math.max(hi, v); last = v;
    }
    let out = '<figure class="chart"><figcaption>' + title + ": " + (isFinite(last) ? fixed(last, 2) + " " + unit : "no data");
    if (isFinite(lo)) out += ' <span class="range">(' + fixed(lo, 2) + " to " + fixed(hi, 2) + ")</span>";
    out += '</figcaption><svg viewBox="0 0 360 60" role="img" aria-label="' + title + ', last hour"><path d="';
    if (isFinite(lo)) {
      const span = hi > lo ? hi - lo : 1;
      let pen = false;
      values.forEach((v, i) => {
        if (typeof v !== "number") { pen = false; return; }
        out += (pen ? "L" : "M") + fixed(i / 10, 1) + " " + fixed(55 - 50 * (v - lo) / span, 1);
        pen = true;
      });
    }
    return out + '"/></svg></figure>';
  }

  function card(r) {
    const p = esc(r.port), fix = r.fix;
    let out = '<section class="card" id="card-' + p + '" aria-labelledby="h-' + p + '"><h2 id="h-' + p + '">' + p +
      ' <span class="device">' + esc(r.device) + '</span></h2><p class="state state-' + esc(r.state) + '">' +
      esc(r.state_text) + "</p>";
    if (r.diagnosis) out += '<p class="diagnosis" role="status">' + esc(r.diagnosis) + "</p>";
    out += '<dl class="facts"><dt>Fix</dt><dd class="fix fix-' + esc(fix.mode) + '">' + esc(fix.text) +
      '</dd><dt>Position</dt><dd class="position">' +
      (fix.lat !== undefined ? fixed(fix.lat, 6) + "°, " + fixed(fix.lon, 6) + "°, " + fixed(fix.alt, 1) + " m" : "–") +
      '</dd><dt>UTC</dt><dd class="utc">' + (r.utc ? esc(r.utc) : "–") + '</dd><dt>GPS time</dt><dd class="gps">' +
      (r.gps ? "week " + r.gps.week + ", " + fixed(r.gps.tow, 0) + " s" : "–") + '</dd><dt>Satellites</dt><dd class="count">' +
      (typeof r.used === "number" ? r.used + " used / " + r.tracked + " tracked" : "–") + "</dd></dl>";
    const timing = r.timing;
    if (timing && timing.pps_quantization_ns !== undefined) {
      out += '<ul class="alarms" aria-label="Alarms">';
      for (const a of r.alarms) out += '<li class="badge alarm">' + esc(a.text) + "</li>";
      if (r.alarms.length === 0) out += '<li class="badge ok">No alarms</li>';
      out += "</ul>";
    }
    out += '<h3>Sky</h3><div class="sky-row">' + sky(r) + table(r) + "</div><h3>Signal</h3>" + bars(r);
    if (timing && timing.pps_quantization_ns !== undefined && r.history) {
      out += '<h3>Timing, last hour</h3><div class="charts">' + chart("Clock bias", "ns", r.history.bias_ns) +
        chart("Bias rate", "ppb", r.history.bias_rate_ppb) + chart("PPS quantization", "ns", r.history.pps_quantization_ns) +
        "</div>";
    }
    return out + "</section>";
  }

  // Keeps the port's last hour, one slot per second, from the samples of the events.
  function record(r) {
    let h = history.get(r.port);
    const t = r.sample.t;
    if (!h) {
      h = { start: t - N + 1 };
      for (const k of SERIES) h[k] = new Array(N).fill(null);
      history.set(r.port, h);
    }
    const shift = t - (h.start + N - 1);
    if (shift > 0) {
      for (const k of SERIES) {
        if (shift >= N) h[k].fill(null);
        else { h[k].splice(0, shift); for (let i = 0; i < shift; ++i) h[k].push(null); }
      }
      h.start += shift;
    }
    const i = t - h.start;
    if (i >= 0 && i < N) for (const k of SERIES) if (typeof r.sample[k] === "number") h[k][i] = r.sample[k];
    return h;
  }

  function portNumber(id) { return parseInt(id.replace(/^\D+/, ""), 10) || 0; }

  function show(r) {
    r.history = record(r);
    const html = card(r);
    const old = document.getElementById("card-" + r.port);
    if (old) { old.outerHTML = html; return; }
    const main = document.getElementById("cards");
    const empty = main.querySelector(".empty");
    if (empty) empty.remove();
    const after = Array.from(main.querySelectorAll(".card")).find((c) => portNumber(c.id) > portNumber(r.port));
    if (after) after.insertAdjacentHTML("beforebegin", html);
    else main.insertAdjacentHTML("beforeend", html);
  }

  function live(on, text) {
    const el = document.getElementById("live");
    el.className = "live " + (on ? "on" : "off");
    el.textContent = text;
  }

  function connect() {
    source = new EventSource("/events");
    source.onopen = () => live(true, "Live");
    source.addEventListener("receiver", (e) => {
      const r = JSON.parse(e.data);
      show(r);
      updates += 1;
      document.body.dataset.updates = String(updates);
      live(true, "Live, updated " + new Date(r.sample.t * 1000).toISOString().slice(11, 19) + " UTC");
    });
    source.addEventListener("ports", (e) => {
      const ports = new Set(JSON.parse(e.data));
      for (const c of document.querySelectorAll("#cards .card")) if (!ports.has(c.id.slice(5))) c.remove();
    });
    source.onerror = () => {
      live(false, "Connection lost, reconnecting…");
      // The browser retries by itself unless the server refused the stream outright.
      if (source.readyState === EventSource.CLOSED) { source = null; setTimeout(connect, 5000); }
    };
  }

  function start() {
    fetch("/api/state")
      .then((res) => res.json())
      .then((state) => {
        for (const r of state.receivers) {
          if (!r.history) continue;
          const h = { start: r.history.start };
          for (const k of SERIES) h[k] = r.history[k].slice();
          history.set(r.port, h);
        }
      })
      .catch(() => {})
      .finally(connect);
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();

/* A gpsd protocol client on the stock client library: watches in JSON for the given seconds and
 * prints what the library understood, one line per report, for the end-to-end test to check. */
#include <gps.h>

#include <errno.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* The exit status is 2 for wrong usage, 1 when connecting or reading fails, and 0 after the full
   time. */
int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: gps_client HOST PORT SECONDS\n");
        return 2;
    }
    struct gps_data_t gd;
    if (gps_open(argv[1], argv[2], &gd) != 0) {
        fprintf(stderr, "gps_client: cannot connect to %s:%s: %s\n", argv[1], argv[2],
                gps_errstr(errno));
        return 1;
    }
    gps_stream(&gd, WATCH_ENABLE | WATCH_JSON, NULL);
    /* The clock counts whole seconds, so a run can end up to a second early. A SECONDS that is not
       a number becomes 0 and the loop never runs. */
    const time_t end = time(NULL) + atoi(argv[3]);
    int reports = 0;
    while (time(NULL) < end) {
        /* Waits at most half a second, so the end time is still checked when the server is silent. */
        if (!gps_waiting(&gd, 500000))
            continue;
        if (gps_read(&gd, NULL, 0) == -1) {
            fprintf(stderr, "gps_client: read failed or connection closed\n");
            gps_close(&gd);
            return 1;
        }
        ++reports;
        if (gd.set & VERSION_SET)
            printf("VERSION %s %d.%d\n", gd.version.release, gd.version.proto_major,
                   gd.version.proto_minor);
        if (gd.set & ERROR_SET)
            printf("ERROR %s\n", gd.error);
        if ((gd.set & MODE_SET) && (gd.set & LATLON_SET))
            printf("TPV %s %d %.9f %.9f %.3f %ld\n", gd.dev.path, gd.fix.mode, gd.fix.latitude,
                   gd.fix.longitude, gd.fix.altHAE, (long)gd.fix.time.tv_sec);
        if (gd.set & SATELLITE_SET) {
            printf("SKY %s %d %d", gd.dev.path, gd.satellites_visible, gd.satellites_used);
            for (int i = 0; i < gd.satellites_visible && i < MAXCHANNELS; ++i)
                printf(" %d:%d", gd.skyview[i].PRN, gd.skyview[i].used ? 1 : 0);
            printf("\n");
        }
        /* Output to a pipe is buffered in blocks, so without this the reading test would see lines
           late. */
        fflush(stdout);
        gd.set = 0;
    }
    gps_stream(&gd, WATCH_DISABLE, NULL);
    gps_close(&gd);
    /* Counts successful reads, not printed lines: one read may print several or none. */
    printf("END %d\n", reports);
    return 0;
}

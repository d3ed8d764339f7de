// Almanac, health page, ionosphere and UTC data between the receiver and GPSALM.DAT.
#include "korb_alm.h"

#include "korb/k_format.h"
#include "korb/k_frame.h"
#include "korb/k_rpt_io.h"
#include "korb_utl.h"
#include "korbtalk.h"
#include "platform/files/safe_open.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace talk {
namespace {

// Copies the receiver's system data into a file of tagged blocks, and plays such a file back to
// the receiver. A download goes to a side file: the I/O options are saved and zeroed, fetchall
// requests the blocks one after another, the options are restored, and a rename puts the complete
// set in place. An upload brackets its loop in the same way, sending one block and waiting for its
// answer before it reads the next. Requests are built in the shared alm_cmd, and download_errno
// carries the first write error from the block writer to almgetb.
constexpr std::uint8_t kBlockStart = 0x82;
// A block is start, type, satellite number (types 1 and 2 only), length, data, end. Ten bytes of
// type 3 data thus take 14 bytes in the file: 82 03 0A, the data, 83.
constexpr std::uint8_t kBlockEnd = 0x83;

korb::KORBPKT alm_cmd; // the transfers' own command record
// Filled by quiet_receiver and sent back by restore_receiver, so a restore makes sense only after
// quiet_receiver has returned true.
std::uint8_t saved_io[4];
int download_errno = 0; // why the download file could not be written, 0 while it could

// Keeps the cause of the first failed write; errno is still the failing call's here.
bool written(std::FILE* f) {
    // EIO is used when errno is 0, because a nonzero download_errno is what marks the download as
    // failed.
    if (download_errno == 0 && std::ferror(f))
        download_errno = errno != 0 ? errno : EIO;
    return download_errno == 0;
}

void send(const korb::KORBPKT& c) {
    send_packet_cmd(c);
}

// Sets the receiver's I/O options to zero for the transfer, keeping the old ones.
bool quiet_receiver() {
    korb::cmd_0x35q(alm_cmd);
    send(alm_cmd);
    korb::KORBPKT report;
    // Both failure returns come before the options are changed, so callers need no restore after
    // false.
    if (!wait_for_report(report, 0x55))
        return false;
    if (korb::rpt_0x55(report, saved_io[0], saved_io[1], saved_io[2], saved_io[3]) != 0)
        return false;
    korb::cmd_0x35s(alm_cmd, 0, 0, 0, 0);
    send(alm_cmd);
    return true;
}

void restore_receiver() {
    korb::cmd_0x35s(alm_cmd, saved_io[0], saved_io[1], saved_io[2], saved_io[3]);
    send(alm_cmd);
}

// One system-data request and its block in the file.
int get_and_store(std::FILE* f, int type, int sv, const char* requested) {
    korb::cmd_0x38q(alm_cmd, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(sv));
    send(alm_cmd);
    con().cputs(requested);
    korb::KORBPKT report;
    if (!wait_for_58(report, type, sv))
        return 0;
    // A first byte other than 2 is taken as no data, and the 0 returned makes fetchall stop at
    // this block.
    if (report.buf[0] != 2 || (type == 2 && (report.buf[1] != 2 || report.buf[2] != sv))) {
        con().cputs("Data not available!");
        show_crlf();
        return 0;
    }
    // A report too short to have a length byte gives -1 and fails the check below. So does a
    // report of 13 bytes that claims 10, since 10 + 4 is 14.
    const int length = report.len >= 4 ? report.buf[3] : -1;
    con().cprintf(type == 5 ? "received, %d bytes" : "received, length = %d", length);
    show_crlf();
    if (length < 0 || report.len != length + 4) {
        con().cputs("Length error!");
        show_crlf();
        return 0;
    }
    std::fputc(kBlockStart, f);
    std::fputc(type, f);
    if (type == 2)
        std::fputc(sv, f);
    std::fputc(length, f);
    std::fwrite(report.buf.data() + 4, 1, static_cast<std::size_t>(length), f);
    std::fputc(kBlockEnd, f);
    return written(f) ? 1 : 0;
}

bool enter_waiting() {
    // Drains queued keys up to the first Enter; key 3 is handed to interrupt_key on the way.
    while (con().kbhit()) {
        const int key = con().getch();
        if (key == 3)
            interrupt_key();
        if (key == 13)
            return true;
        // other keys are read and ignored during the upload
    }
    return false;
}

} // namespace

int wait_for_report(korb::KORBPKT& report, int code) {
    report = korb::KORBPKT{};
    for (;;) {
        // The loop has no time limit of its own: a silent receiver keeps it waiting until a key is
        // pressed.
        poll_interrupt();
        if (con().kbhit()) {
            set_cmd_esc(1);
            return 0;
        }
        if (getb_packet(report, SIZE_MAX, nullptr) == 0) {
            wait_for_receiver();
            continue;
        }
        if (report.status == korb::ParseComplete && report.code == code)
            return 1;
    }
}

int wait_for_58(korb::KORBPKT& report, int type, int prn) {
    for (;;) {
        if (!wait_for_report(report, 0x58))
            return 0;
        // Replies for another type or satellite are skipped, so a late answer to an earlier
        // request is not stored under this one. The length test keeps both indexes within the
        // received bytes.
        if (report.len >= 3 && report.buf[1] == type && report.buf[2] == prn)
            return 1;
        report.status = korb::ParseIdle;
    }
}

int get_and_store_health(std::FILE* f) {
    return get_and_store(f, 3, 0, "Almanac health page, t_oa, wn_oa requested...");
}

int get_and_store_alm(std::FILE* f, int sv) {
    char requested[40];
    std::snprintf(requested, sizeof requested, "SV %d almanac requested...", sv);
    return get_and_store(f, 2, sv, requested);
}

int get_and_store_iono(std::FILE* f) {
    return get_and_store(f, 4, 0, "Ionospheric data requested...");
}

int get_and_store_utc(std::FILE* f) {
    return get_and_store(f, 5, 0, "UTC time data requested...");
}

int fetchall(std::FILE* f) {
    download_errno = 0;
    // read_and_load_data passes over these two bytes while it looks for 0x82.
    std::fputc(0, f);
    std::fputc(0, f);
    if (!get_and_store_health(f))
        return 0;
    // The first block that fails ends the download, so a result of 1 means that all 35 blocks (1 +
    // 32 + 1 + 1) were stored.
    for (int sv = 1; sv <= 32; ++sv)
        if (!get_and_store_alm(f, sv))
            return 0;
    return get_and_store_iono(f) && get_and_store_utc(f) ? 1 : 0;
}

int almgetb() {
    // The download goes to a side file; GPSALM.DAT is replaced only by a complete set.
    // Created afresh beside GPSALM.DAT: nothing planted at the side file's name is followed.
    char why[128];
    std::FILE* f = platform::create_side_file(kPartialAlmanacFile, why);
    show_crlf();
    if (f == nullptr) {
        con().cputs("Couldn't open almanac data file!");
        show_crlf();
        con().cprintf("'%s': %s", kPartialAlmanacFile, why);
        return 0;
    }
    con().cputs("Almanac data file opened");
    show_crlf();
    con().cputs("Hit <CR> to abort binary acquisition process");
    show_crlf();
    if (!quiet_receiver()) {
        std::fclose(f);
        std::remove(kPartialAlmanacFile);
        return 0;
    }
    int result = fetchall(f);
    // Needed after a failed or aborted download too, since the receiver's options are zero by now.
    restore_receiver();
    con().cputs("System data load into GPSALM.DAT ended.");
    // The blocks are buffered: a full disk may show up only when they are written out here.
    std::fflush(f);
    written(f);
    if (std::fclose(f) != 0 && download_errno == 0)
        download_errno = errno != 0 ? errno : EIO;
    if (download_errno != 0)
        result = 0;
    // Renaming waits for the close so that the whole content has been written out. A failed rename
    // leaves download_errno at 0, which selects the second message below.
    if (result && std::rename(kPartialAlmanacFile, kAlmanacFile) != 0)
        result = 0;
    if (!result) {
        show_crlf();
        if (download_errno != 0) {
            // The side file is cut short, so it must not be offered as holding the data.
            con().cprintf("Write error on '%s': %s", kPartialAlmanacFile,
                          std::strerror(download_errno));
            show_crlf();
            con().cputs("GPSALM.DAT is unchanged.");
        } else {
            con().cprintf("GPSALM.DAT is unchanged; the data received is in '%s'.",
                          kPartialAlmanacFile);
        }
    }
    return result;
}

int read_and_load_data(std::FILE* f) {
    int c;
    while ((c = std::fgetc(f)) != EOF && c != kBlockStart) {
    }
    if (c == EOF)
        return 0;
    const int type = std::fgetc(f);
    int prn = 0;
    if (type == 1 || type == 2) {
        // End of file reads as -1 here and fails the range check.
        prn = std::fgetc(f);
        if (prn < 1 || prn > 32)
            return 0;
        con().cprintf(type == 1 ? "Almanac raw for SV %d   " : "Almanac data for SV %d   ", prn);
    } else if (type == 3) {
        con().cputs("Almanac health page, t_oa, wn_oa   ");
    } else if (type == 4) {
        con().cputs("Ionosphere data   ");
    } else if (type == 5) {
        con().cputs("UTC time correction data   ");
    } else {
        con().cputs("Unknown data block type!   ");
        return 0;
    }
    // One byte gives 0 to 255, so the length cannot exceed data.
    const int length = std::fgetc(f);
    if (length == EOF)
        return 0;
    std::uint8_t data[255];
    if (std::fread(data, 1, static_cast<std::size_t>(length), f) !=
        static_cast<std::size_t>(length))
        return 0;
    // Checked before the send, so a block without its end mark never reaches the receiver.
    if (std::fgetc(f) != kBlockEnd) {
        con().cputs("End of block format error!");
        show_crlf();
        return 0;
    }
    // The load command holds at most kMaxLoadBlock bytes after its header.
    if (korb::cmd_0x38s(alm_cmd, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(prn),
                        static_cast<std::uint8_t>(length), data) != 0) {
        con().cprintf("Data block of %d bytes is too long to load (at most %d)", length,
                      static_cast<int>(korb::kMaxLoadBlock));
        show_crlf();
        return 0;
    }
    send(alm_cmd);
    korb::KORBPKT report;
    if (!wait_for_58(report, type, prn))
        return 0;
    // A rejected block also returns 1, and the upload goes on with the next one.
    con().cputs(report.buf[0] == 1 ? "Data block acknowledged" : "Data block rejected");
    show_crlf();
    return 1;
}

int almputb() {
    char why[128];
    std::FILE* f = platform::open_input_file(kAlmanacFile, why);
    show_crlf();
    if (f == nullptr) {
        con().cputs("Couldn't open almanac data file!");
        show_crlf();
        con().cprintf("'%s': %s", kAlmanacFile, why);
        return 0;
    }
    con().cputs("Almanac data file opened");
    show_crlf();
    con().cputs("Hit <CR> to abort binary load process");
    show_crlf();
    if (!quiet_receiver()) {
        std::fclose(f);
        return 0;
    }
    // Between blocks only Enter stops the upload, but a key pressed while an answer is awaited
    // makes wait_for_58 return 0, which ends the loop as well.
    while (!enter_waiting() && read_and_load_data(f)) {
    }
    con().cputs("System data load function ended");
    std::fclose(f);
    restore_receiver();
    return 1;
}

} // namespace talk

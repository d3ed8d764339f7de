// korb_dump: decodes raw capture files (or standard input) into JSON lines or compact text.
#include "platform/unique_file.h"
#include "tools/dump_core.h"

#include "korb_version.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kChunk = 1 << 16;

void usage(std::FILE* to) {
    std::fputs("usage: korb_dump [--text] FILE...\n"
               "Decodes KORB capture files (.krb) into one JSON object per line, or with\n"
               "--text into compact text. FILE '-' reads standard input.\n"
               "A frame cut short at the end of a file gives one last line\n"
               "{\"truncated\":OFFSET,\"hex\":\"...\"} (text: \"truncated at OFFSET: ...\") with\n"
               "the byte offset where it starts and its bytes as received.\n"
               "\n"
               "  --text      compact text in place of JSON\n"
               "  --help      this text; --version: the version\n"
               "Exit status: 0 done, 1 a file could not be read or the output not written,\n"
               "2 a usage error.\n",
               to);
}

bool flush(std::string& out) {
    if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
        return false;
    out.clear();
    return true;
}

// Returns 0, or 1 when the input could not be read (the message is already written).
int dump_stream(std::FILE* in, const char* name, korb::dump::Format format, bool& write_failed) {
    korb::dump::StreamDecoder decoder(format);
    std::array<std::uint8_t, kChunk> buf;
    std::string out;
    out.reserve(8 * kChunk);
    for (;;) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), in);
        if (n > 0)
            decoder.feed({buf.data(), n}, out);
        if (out.size() >= 4 * kChunk && !flush(out)) {
            write_failed = true;
            return 0;
        }
        if (n < buf.size()) {
            if (std::ferror(in)) {
                const int err = errno;
                decoder.finish(out);
                write_failed = !flush(out);
                std::fprintf(stderr, "korb_dump: cannot read '%s': %s\n", name, std::strerror(err));
                return 1;
            }
            if (std::feof(in))
                break;
        }
    }
    decoder.finish(out);
    write_failed = !flush(out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    korb::dump::Format format = korb::dump::Format::Json;
    int first_file = 1;
    for (; first_file < argc; ++first_file) {
        const std::string_view a = argv[first_file];
        if (a == "--text") {
            format = korb::dump::Format::Text;
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--version") {
            std::fputs("korb_dump " KORB_VERSION "\n", stdout);
            return 0;
        } else if (a == "--") {
            ++first_file;
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "korb_dump: unknown option '%s'\n", argv[first_file]);
            usage(stderr);
            return 2;
        } else {
            break;
        }
    }
    if (first_file >= argc) {
        usage(stderr);
        return 2;
    }

    int status = 0;
    for (int i = first_file; i < argc; ++i) {
        const char* name = argv[i];
        bool write_failed = false;
        if (std::strcmp(name, "-") == 0) {
            status |= dump_stream(stdin, "<stdin>", format, write_failed);
        } else {
            errno = 0;
            platform::UniqueFile f(std::fopen(name, "rb"));
            if (!f) {
                std::fprintf(stderr, "korb_dump: cannot open '%s': %s\n", name,
                             std::strerror(errno));
                status = 1;
                continue;
            }
            status |= dump_stream(f.get(), name, format, write_failed);
        }
        if (write_failed || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "korb_dump: cannot write the output: %s\n", std::strerror(errno));
            return 1;
        }
    }
    return status;
}

// Texts of line settings.
#include "rx/line_setting.h"

namespace rx {

std::string line_text(const LineSetting& line) {
    return std::to_string(line.baud) + ' ' + std::to_string(line.data_bits) + '-' + line.parity +
           '-' + std::to_string(line.stop_bits);
}

} // namespace rx

// "00" to "99" in one table: the number writers put two digits at a time.
#pragma once

namespace korb::json {

inline constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324"
                                      "25262728293031323334353637383940414243444546474849"
                                      "50515253545556575859606162636465666768697071727374"
                                      "75767778798081828384858687888990919293949596979899";

} // namespace korb::json

#pragma once
// SHA-256, for names that must differ whenever their texts differ (a clash would
// make two different texts one object).
#include <array>
#include <cstdint>
#include <string_view>

namespace tesk {

std::array<uint8_t, 32> sha256(std::string_view bytes);

}  // namespace tesk

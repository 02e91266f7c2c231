#pragma once

#include <string>
#include <string_view>

namespace varno {

// The SHA-256 of the bytes in lower-case hex (64 characters); empty when the digest cannot be made.
std::string Sha256Hex(std::string_view bytes);

// What the first line of a new trail names as its predecessor.
inline const std::string kAuditFirstPrev(64, '0');

} // namespace varno

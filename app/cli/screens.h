// The banner, the help screen and the version screen, and the two helpers
// they are made of.
#pragma once

#include <cstdint>

namespace quenvar {

void get_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) noexcept;

// The part of `path` after its last "/" or "\\": a pointer into `path`,
// empty when `path` ends with a separator.
const wchar_t* program_name(const wchar_t* path) noexcept;

// Version line, credits line and an empty line on standard error, flushed.
void print_banner() noexcept;

// The usage on standard error (after the banner, which the caller prints);
// `argv0` gives the program name shown.
void print_help_screen(const wchar_t* argv0) noexcept;

// The full version and how the program was built, on standard output.
void print_version_screen() noexcept;

} // namespace quenvar

#pragma once
// The translation seam: every user-visible text passes through Translate.

#include <string>

/// Returns the text unchanged (no translations are shipped yet).
std::string Translate(const std::string& text);

// The program's own messages, as the formats it prints them with, and a check
// that a stream's text is made of nothing else.
#pragma once

#include <string>

#include "common/message_sink.h"  // MessageStream

// True when `text` is a sequence of the program's messages for `stream`, each
// one expanded from its format (%s any text within one line, %d and %ld a
// decimal number, %.4x at least four hexadecimal digits). Otherwise false,
// with `unknown` (if given) set to the text from the first stretch that no
// message explains.
bool onlyProgramMessages(const std::string& text, MessageStream stream, std::string* unknown = nullptr);

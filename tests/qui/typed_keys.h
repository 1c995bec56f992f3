#pragma once
// The key that types a character on a US layout, and whether Shift is held for it (capitals, "_"); the
// input tests send typing as the platform receives it.
#include <gtest/gtest.h>

#include "qui/io.h"

namespace typed_keys {

struct Typed_Key {
    qui::Key key = qui::Key::Invalid;
    bool shift = false;
};

inline Typed_Key key_typing(char c) {
    using qui::Key;
    Typed_Key k;
    if (c >= 'a' && c <= 'z') k.key = Key(u16(Key::A) + (c - 'a'));
    else if (c >= 'A' && c <= 'Z') k = {Key(u16(Key::A) + (c - 'A')), true};
    else if (c >= '1' && c <= '9') k.key = Key(u16(Key::Key_1) + (c - '1'));
    else if (c == '0') k.key = Key::Key_0;
    else if (c == ' ') k.key = Key::Space;
    else if (c == '.') k.key = Key::Period;
    else if (c == '-') k.key = Key::Minus;
    else if (c == '_') k = {Key::Minus, true};
    EXPECT_NE(k.key, Key::Invalid) << "no key types '" << c << "'";
    return k;
}

}  // namespace typed_keys

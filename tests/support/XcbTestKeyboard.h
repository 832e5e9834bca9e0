// Real key presses on the X server (the XTEST extension), on a connection of the test's own:
// they reach whichever window has the server's input focus and go through the toolkit's whole
// keyboard path, shortcuts included, as a user's typing does.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace lumora::test {

// X key symbols the tests type (a letter's is its lower-case ASCII code).
namespace keysym {
inline constexpr uint32_t kControl = 0xFFE3;  // Control_L
inline constexpr uint32_t kAlt = 0xFFE9;      // Alt_L
inline constexpr uint32_t kF10 = 0xFFC7;
inline constexpr uint32_t kEscape = 0xFF1B;
inline constexpr uint32_t kQ = 'q', kT = 't', kV = 'v', kW = 'w';
}  // namespace keysym

class XcbTestKeyboard {
public:
    XcbTestKeyboard() : mConnection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(mConnection) != 0) return;
        const xcb_setup_t *setup = xcb_get_setup(mConnection);
        mFirst = setup->min_keycode;
        const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t *mapping =
            xcb_get_keyboard_mapping_reply(mConnection, xcb_get_keyboard_mapping(mConnection, mFirst, count), nullptr);
        if (mapping == nullptr) return;
        const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
        mPerCode = mapping->keysyms_per_keycode;
        mSymbols.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(mapping));
        std::free(mapping);
    }
    ~XcbTestKeyboard() { xcb_disconnect(mConnection); }
    XcbTestKeyboard(const XcbTestKeyboard &) = delete;
    XcbTestKeyboard &operator=(const XcbTestKeyboard &) = delete;

    // Whether every key symbol has a key on the server's keyboard.
    bool Has(std::initializer_list<uint32_t> symbols) const {
        for (const uint32_t symbol : symbols)
            if (Code(symbol) == 0) return false;
        return true;
    }

    // Presses the keys in order and releases them in the reverse order (Ctrl+T: {kControl,
    // kT}); returns once the server has done it.
    void Chord(const std::vector<uint32_t> &symbols) const {
        for (const uint32_t symbol : symbols) Fake(XCB_KEY_PRESS, symbol);
        for (auto it = symbols.rbegin(); it != symbols.rend(); ++it) Fake(XCB_KEY_RELEASE, *it);
        std::free(xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr));
    }

private:
    uint8_t Code(uint32_t symbol) const {
        if (mPerCode == 0) return 0;
        for (size_t i = 0; i < mSymbols.size(); ++i)
            if (mSymbols[i] == symbol) return uint8_t(mFirst + i / mPerCode);
        return 0;
    }
    void Fake(uint8_t type, uint32_t symbol) const {
        xcb_test_fake_input(mConnection, type, Code(symbol), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    xcb_connection_t *mConnection;
    uint8_t mFirst = 0;
    uint8_t mPerCode = 0;
    std::vector<xcb_keysym_t> mSymbols;
};

}  // namespace lumora::test

// Reading keys for the menus, forms and lists: key bindings that hold for a
// screen's lifetime, and the keys the mouse buttons give.
#pragma once

// A binding gets the key and returns the key to process instead (0: the
// key is used up).
using KeyBinding = int (*)(int key);

constexpr int KEY_BINDINGS_MAX = 32;

// 0, or -1 when the table is full.  Binding a key again replaces it.
int bind_key(int key, KeyBinding routine);
void unbind_key(int key);
void unbind_all_keys();

// The keys the left, right and middle mouse buttons give (Enter, Esc, F1
// until changed).
void mouse_buttons(int left, int right, int middle);
void mouse_buttons_default();
int mouse_button_key(int button);   // 0 left, 1 right, 2 middle
// The key a mouse press stands for: its button's key, Up or Down for the
// wheel.
int mouse_press_key(int mouse);

// The next key after the bindings (F1 has already shown help in key_read).
int toolkit_key();

// For the menus and lists, which put the bar where a press hits: the next
// key after the bindings, where a mouse press comes through as its mouse
// key.  Once the bar is placed, mouse_click_key gives the key the press
// stands for, run through the bindings; 0 when it asks for nothing.  A
// left press beside the entries (`on_entry` false) chooses nothing; F1
// shows help and gives 0.
int toolkit_event();
int mouse_click_key(int mouse, bool on_entry);

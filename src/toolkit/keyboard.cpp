// Key bindings and mouse-button keys.
#include "toolkit/keyboard.h"

#include "toolkit/screen.h"

namespace {

// Filters keys through a table of bound routines and turns mouse buttons into keys. toolkit_key
// and toolkit_event read until a key survives its binding, while mouse_click_key sends a click's
// key down the same path. The table and the button keys are shared by the whole program.
struct Binding {
    int key = 0;
    KeyBinding routine = nullptr;
};

struct Keyboard {
    Binding bindings[KEY_BINDINGS_MAX] = {};
    int buttons[3] = {KEY_ENTER, KEY_ESC, KEY_F1};
};
Keyboard keyboard;

}  // namespace

int bind_key(int key, KeyBinding routine)
{
    // The whole table is searched before a free slot is used, so a key already bound is rebound
    // and never gets a second entry. A slot is free when its routine is null.
    Binding* free_slot = nullptr;
    for (Binding& b : keyboard.bindings) {
        if (b.routine != nullptr && b.key == key) {
            b.routine = routine;
            return 0;
        }
        if (b.routine == nullptr && free_slot == nullptr)
            free_slot = &b;
    }
    if (free_slot == nullptr)
        return -1;
    *free_slot = {key, routine};
    return 0;
}

void unbind_key(int key)
{
    for (Binding& b : keyboard.bindings)
        if (b.key == key)
            b = {};
}

void unbind_all_keys()
{
    for (Binding& b : keyboard.bindings)
        b = {};
}

void mouse_buttons(int left, int right, int middle)
{
    keyboard.buttons[0] = left;
    keyboard.buttons[1] = right;
    keyboard.buttons[2] = middle;
}

void mouse_buttons_default()
{
    mouse_buttons(KEY_ENTER, KEY_ESC, KEY_F1);
}

int mouse_button_key(int button)
{
    return button >= 0 && button < 3 ? keyboard.buttons[button] : 0;
}

// The wheel always gives the arrow keys; other buttons follow the table set by mouse_buttons.
int mouse_press_key(int mouse)
{
    int button = mouse_event(mouse).button;
    if (button == MOUSE_WHEEL_UP)
        return KEY_UP;
    if (button == MOUSE_WHEEL_DOWN)
        return KEY_DOWN;
    return mouse_button_key(button);
}

namespace {

// The key to process after the key's binding, 0 when the binding used it up.
int after_binding(int key)
{
    KeyBinding routine = nullptr;
    for (const Binding& b : keyboard.bindings)
        if (b.routine != nullptr && b.key == key)
            routine = b.routine;
    // Called after the scan, so a routine may change the bindings. The key it returns is not
    // looked up again, so bindings do not chain.
    return routine == nullptr ? key : routine(key);
}

}  // namespace

int toolkit_key()
{
    for (;;) {
        if (int key = after_binding(key_read()))
            return key;
    }
}

int toolkit_event()
{
    for (;;) {
        int key = key_read_mouse();
        // Mouse keys go to the caller directly, without a look at the bindings.
        if (is_mouse_key(key))
            return key;
        if ((key = after_binding(key)) != 0)
            return key;
    }
}

int mouse_click_key(int mouse, bool on_entry)
{
    // A left press away from an entry means nothing; the other buttons work anywhere.
    if (!on_entry && mouse_event(mouse).button == MOUSE_LEFT)
        return 0;
    int key = mouse_press_key(mouse);
    // With a help hook installed, F1 from a button shows help here and is used up, ahead of any
    // binding for F1.
    if (key == KEY_F1 && toolkit.help_hook) {
        toolkit.help_hook();
        return 0;
    }
    return key == 0 ? 0 : after_binding(key);
}

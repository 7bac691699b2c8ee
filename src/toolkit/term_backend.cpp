// The terminal backend: shows the virtual screen on the user's terminal
// through the terminal description of ncursesw (terminfo) and reads keys
// from the terminal in raw mode.  Code page 437 glyphs go out as their
// Unicode characters (ASCII stand-ins under -b or a non-UTF-8 locale); PC
// attributes become terminal colours.  Only here is ncurses included.
//
// kel drives the terminal itself instead of through curses windows so that
// a command-line run can stay on the normal screen, its messages scrolling
// into the terminal's scrollback as from any program, while the menu uses
// the alternate screen.  For such a run only the virtual screen's bottom
// row (the status line) is drawn, on the terminal's bottom row, which a
// scroll region keeps out of the scrolling; every drawing of it saves and
// restores the cursor, so the text written to standard output goes on
// where it left off.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/backend.h"

#include <curses.h>
#include <term.h>

namespace {

struct Terminal {
    bool up = false;
    TerminalUse use = TerminalUse::FULL_SCREEN;
    int rows = SCREEN_ROWS, cols = SCREEN_COLS;   // the terminal's size, for the bottom row
    bool utf8 = true;
    int colours = 8;                 // 16, 8, or 0 (monochrome)
    termios saved = {};
    Cell last[SCREEN_ROWS][SCREEN_COLS] = {};
    bool last_valid = false;
    int current_attr = -1;
    bool mouse = false;              // mouse reports switched on
    bool too_small = false;          // the message stands in for the picture
    std::string out;
    unsigned char input[64] = {};
    int input_count = 0;
    int pending_key = 0;             // decoded by key_waiting, not yet read
    // The picture the screen layer asked for last, redrawn after a resize.
    Cell wanted[SCREEN_ROWS][SCREEN_COLS] = {};
    int cursor_row = 0, cursor_col = 0;
    bool cursor_shown = false;
};
Terminal tty;

// SIGWINCH writes a byte here, so that a wait for keys wakes up and
// redraws at once.  Made once, kept for the life of the process.
int resize_pipe[2] = {-1, -1};

const char* cap(const char* name)
{
    char* s = tigetstr(name);
    return (s == nullptr || s == reinterpret_cast<char*>(-1)) ? nullptr : s;
}

void emit(const char* s)
{
    if (s) tty.out += s;
}

void flush_out()
{
    const char* p = tty.out.data();
    size_t left = tty.out.size();
    while (left > 0) {
        ssize_t n = write(STDOUT_FILENO, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    tty.out.clear();
}

// PC colour numbers (blue = 1, red = 4) to terminal colour numbers (red = 1, blue = 4).
constexpr int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void set_attr(uint8_t attr)
{
    if (attr == tty.current_attr) return;
    tty.current_attr = attr;
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    bool blink = attr & 0x80;
    emit(cap("sgr0"));
    if (blink) emit(cap("blink"));
    if (tty.colours == 0) {
        MonoLook look = mono_look(attr);
        if (look.bold) emit(cap("bold"));
        if (look.reverse) emit(cap("rev"));
        if (look.underline) emit(cap("smul"));
        return;
    }
    int ansi_fg = pc_to_ansi[fg & 7];
    if (fg & 8) {
        if (tty.colours >= 16) ansi_fg += 8;
        else emit(cap("bold"));
    }
    if (const char* setaf = cap("setaf")) emit(tparm(setaf, ansi_fg));
    if (const char* setab = cap("setab")) emit(tparm(setab, pc_to_ansi[bg]));
}

void move_to(int row, int col)
{
    if (const char* cup = cap("cup")) emit(tparm(cup, row, col));
}

void put_glyph(uint8_t ch)
{
    if (tty.utf8 && !toolkit.video.bios) {
        emit(cp437_glyph(ch));
    } else {
        tty.out += cp437_ascii(ch);
    }
}

bool same(const Cell& a, const Cell& b)
{
    return a.ch == b.ch && a.attr == b.attr;
}

// The bottom-right cell.  On a terminal with automatic margins a character
// written there may scroll the whole screen up a line, so it is written
// with the margins switched off, or written one column to the left and
// pushed right by inserting the left neighbour in front of it.
void put_lower_right(const Cell& left, const Cell& corner)
{
    constexpr int row = SCREEN_ROWS - 1, col = SCREEN_COLS - 1;
    if (!tigetflag("am")) {
        move_to(row, col);
        set_attr(corner.attr);
        put_glyph(corner.ch);
    } else if (cap("rmam") && cap("smam")) {
        emit(cap("rmam"));
        move_to(row, col);
        set_attr(corner.attr);
        put_glyph(corner.ch);
        emit(cap("smam"));
    } else if (cap("smir") && cap("rmir")) {
        move_to(row, col - 1);
        set_attr(corner.attr);
        put_glyph(corner.ch);
        move_to(row, col - 1);
        emit(cap("smir"));
        set_attr(left.attr);
        put_glyph(left.ch);
        emit(cap("rmir"));
    } else if (const char* ich = cap("ich1") ? cap("ich1") : cap("ich")) {
        move_to(row, col - 1);
        set_attr(corner.attr);
        put_glyph(corner.ch);
        move_to(row, col - 1);
        set_attr(left.attr);
        emit(cap("ich1") ? ich : tparm(ich, 1));
        put_glyph(left.ch);
    } else {
        return;   // no safe way: the cell stays as it is
    }
    tty.last[row][col - 1] = left;
    tty.last[row][col] = corner;
}

// The terminal's size; false when it cannot be told.
bool terminal_size(int* rows, int* cols)
{
    winsize size = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    *rows = size.ws_row;
    *cols = size.ws_col;
    return true;
}

// ---- the bottom row under the scrolling text ----------------------------

// Frees the terminal's bottom row for the status line: a line feed that
// keeps the column ("\v"; the terminal's own line feed would add a carriage
// return) scrolls the screen when the cursor is on the bottom row, and the
// cursor goes back up one line; then the rows above become the scroll
// region (which sends the cursor home: it is saved and restored round it).
void scroll_above_bottom_row()
{
    if (!terminal_size(&tty.rows, &tty.cols)) tty.rows = SCREEN_ROWS, tty.cols = SCREEN_COLS;
    emit(cap("sc"));
    emit(tparm(cap("csr"), 0, tty.rows - 1));
    emit(cap("rc"));
    tty.out += '\v';
    emit(cap("cuu1"));
    emit(cap("sc"));
    emit(tparm(cap("csr"), 0, tty.rows - 2));
    emit(cap("rc"));
    tty.last_valid = false;
}

// The virtual screen's bottom row on the terminal's, cut to one column less
// than the terminal is wide (so that nothing wraps), when it has changed.
void draw_bottom_row()
{
    constexpr int row = SCREEN_ROWS - 1;
    if (tty.last_valid && std::memcmp(tty.wanted[row], tty.last[row], sizeof tty.last[row]) == 0) return;
    const int width = tty.cols - 1 < SCREEN_COLS ? tty.cols - 1 : SCREEN_COLS;
    emit(cap("sc"));
    move_to(tty.rows - 1, 0);
    for (int c = 0; c < width; ++c) {
        set_attr(tty.wanted[row][c].attr);
        put_glyph(tty.wanted[row][c].ch);
    }
    emit(cap("sgr0"));
    tty.current_attr = -1;
    emit(cap("el"));
    emit(cap("rc"));
    flush_out();
    std::memcpy(tty.last[row], tty.wanted[row], sizeof tty.last[row]);
    tty.last_valid = true;
}

// The bottom row blank again and the whole screen scrolling, the cursor
// where the text left it.
void release_bottom_row()
{
    emit(cap("sc"));
    move_to(tty.rows - 1, 0);
    emit(cap("sgr0"));
    emit(cap("el"));
    emit(tparm(cap("csr"), 0, tty.rows - 1));
    emit(cap("rc"));
}

// ---- the full screen ------------------------------------------------------

bool terminal_fits()
{
    winsize size = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return true;   // cannot tell
    return size.ws_row >= SCREEN_ROWS && size.ws_col >= SCREEN_COLS;
}

void show_too_small()
{
    winsize size = {};
    ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
    char text[200];
    std::snprintf(text, sizeof text,
                  "The terminal is %d x %d. kel needs at least %d columns and %d lines: "
                  "please make the window larger.",
                  size.ws_col, size.ws_row, SCREEN_COLS, SCREEN_ROWS);
    emit(cap("sgr0"));
    tty.current_attr = -1;
    emit(cap("clear"));
    // Broken between words to the terminal's width.
    int width = size.ws_col > 0 ? size.ws_col : SCREEN_COLS, row = 0, col = 0;
    for (const char* word = text; *word;) {
        int len = static_cast<int>(std::strcspn(word, " "));
        if (col > 0 && col + 1 + len > width) {
            ++row;
            col = 0;
        }
        if (col > 0) ++col;   // the blank between words, already clear
        move_to(row, col);
        tty.out.append(word, len);
        col += len;
        word += len;
        while (*word == ' ') ++word;
    }
    emit(cap("civis"));
}

// Draws the wanted picture: only the cells that differ from what the
// terminal shows, unless the terminal was cleared.
void draw_wanted()
{
    if (!terminal_fits()) {
        if (!tty.too_small) show_too_small();
        tty.too_small = true;
        tty.last_valid = false;
        flush_out();
        return;
    }
    if (tty.too_small || !tty.last_valid) {
        tty.too_small = false;
        tty.last_valid = false;
        emit(cap("sgr0"));
        tty.current_attr = -1;
        emit(cap("clear"));
    }
    emit(cap("civis"));
    constexpr int last_row = SCREEN_ROWS - 1, last_col = SCREEN_COLS - 1;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        int next_col = -1;   // where the terminal's cursor is on this row
        for (int c = 0; c < SCREEN_COLS; ++c) {
            const Cell& cell = tty.wanted[r][c];
            if (r == last_row && c == last_col) continue;   // below
            if (tty.last_valid && same(cell, tty.last[r][c])) continue;
            if (next_col != c) move_to(r, c);
            set_attr(cell.attr);
            put_glyph(cell.ch);
            tty.last[r][c] = cell;
            next_col = c + 1;
        }
    }
    if (!tty.last_valid || !same(tty.wanted[last_row][last_col], tty.last[last_row][last_col]))
        put_lower_right(tty.wanted[last_row][last_col - 1], tty.wanted[last_row][last_col]);
    tty.last_valid = true;
    move_to(tty.cursor_row, tty.cursor_col);
    if (tty.cursor_shown) emit(cap("cnorm"));
    flush_out();
}

// True once per resize since the last call.
bool resized()
{
    char drain[32];
    bool any = false;
    while (resize_pipe[0] >= 0 && read(resize_pipe[0], drain, sizeof drain) > 0) any = true;
    return any;
}

// The wanted picture, from scratch after a resize: the whole screen (or the
// message when the terminal is now too small), or the bottom row.
void draw()
{
    const bool again = resized();
    if (tty.use == TerminalUse::BOTTOM_ROW) {
        if (again) scroll_above_bottom_row();
        draw_bottom_row();
        return;
    }
    if (again) tty.last_valid = false;
    draw_wanted();
}

void terminal_present(const Cell (*cells)[SCREEN_COLS], int cursor_row, int cursor_col, bool show_cursor)
{
    std::memcpy(tty.wanted, cells, sizeof tty.wanted);
    tty.cursor_row = cursor_row;
    tty.cursor_col = cursor_col;
    tty.cursor_shown = show_cursor;
    draw();
}

// Waits up to timeout_ms (-1: without end) for input; a resize meanwhile
// is redrawn at once and the wait goes on.
bool input_ready(int timeout_ms)
{
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {resize_pipe[0], POLLIN, 0}};
        int n = poll(fds, resize_pipe[0] >= 0 ? 2 : 1, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (fds[1].revents & POLLIN) {
            draw();
            if (!(fds[0].revents & POLLIN)) continue;
        }
        return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
}

bool fill_input(int timeout_ms)
{
    if (tty.input_count >= static_cast<int>(sizeof tty.input)) return false;
    if (!input_ready(timeout_ms)) return false;
    ssize_t n = read(STDIN_FILENO, tty.input + tty.input_count, sizeof tty.input - tty.input_count);
    if (n <= 0) return false;
    tty.input_count += static_cast<int>(n);
    return true;
}

void drop_input(int n)
{
    std::memmove(tty.input, tty.input + n, tty.input_count - n);
    tty.input_count -= n;
}

// Length of the UTF-8 sequence that starts with `lead`, 0 if it is none.
int utf8_length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// One key from the bytes read so far (reading more as a sequence needs);
// 0 when the bytes were no key.
int next_key()
{
    unsigned char lead = tty.input[0];
    if (lead == 0x1B) {
        int used = 0, key = 0;
        for (;;) {
            key = key_from_sequence(reinterpret_cast<const char*>(tty.input), tty.input_count, false, &used);
            if (used > 0) break;
            // A lone Esc is Esc once no further byte follows within a short delay.
            if (!fill_input(60)) {
                key = key_from_sequence(reinterpret_cast<const char*>(tty.input), tty.input_count, true, &used);
                break;
            }
        }
        drop_input(used > 0 ? used : 1);
        return key;
    }
    int length = tty.utf8 ? utf8_length(lead) : 0;
    if (length > 0) {
        while (tty.input_count < length && fill_input(60)) {}
        if (tty.input_count < length) {
            drop_input(tty.input_count);
            return 0;
        }
        unsigned code = lead & (0x7F >> length);
        for (int i = 1; i < length; ++i) code = code << 6 | (tty.input[i] & 0x3F);
        drop_input(length);
        return cp437_from_unicode(code);
    }
    drop_input(1);
    return key_from_byte(lead);
}

int terminal_read_key()
{
    if (int key = tty.pending_key) {
        tty.pending_key = 0;
        return key;
    }
    for (;;) {
        while (tty.input_count == 0) {
            if (!fill_input(-1)) {
                if (!input_ready(0)) continue;
                return KEY_ESC;   // end of input: leave whatever waits for a key
            }
        }
        if (int key = next_key()) return key;
    }
}

// Decodes what has arrived, so that bytes that make no key (a mouse
// release, an unknown sequence) do not count as a key waiting.
bool terminal_key_waiting()
{
    while (tty.pending_key == 0 && (tty.input_count > 0 || input_ready(0))) {
        if (tty.input_count == 0 && !fill_input(0)) break;
        tty.pending_key = next_key();
    }
    return tty.pending_key != 0;
}

void terminal_beep()
{
    emit(cap("bel") ? cap("bel") : "\a");
    flush_out();
}

// Mouse presses reported as xterm's SGR sequences (the older form is
// decoded too, for terminals that do not know SGR).  Only where the
// terminal description knows a mouse.
void mouse_reports(bool on)
{
    if (on == tty.mouse) return;
    if (on && !cap("kmous")) return;
    tty.mouse = on;
    if (const char* xm = cap("XM")) emit(tparm(xm, on ? 1 : 0));
    else emit(on ? "\033[?1000h\033[?1006h" : "\033[?1006l\033[?1000l");
}

void terminal_end()
{
    if (!tty.up) return;
    tty.up = false;
    mouse_reports(false);
    emit(cap("sgr0"));
    emit(cap("cnorm"));
    if (tty.use == TerminalUse::BOTTOM_ROW) release_bottom_row();
    else emit(cap("rmcup"));
    flush_out();
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &tty.saved);
}

void on_resize(int)
{
    int saved = errno;
    if (resize_pipe[1] >= 0 && write(resize_pipe[1], "r", 1) < 0) {
        // the pipe is full: a redraw is already due
    }
    errno = saved;
}

void on_terminate(int signal)
{
    terminal_end();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr Backend terminal_routines = {terminal_present, terminal_read_key, terminal_key_waiting, terminal_beep,
                                       terminal_end};

// The terminal can serve `use`; else false with the reason in *error.
bool terminal_serves(TerminalUse use, std::string* error)
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        *error = "kel: the full screen needs a terminal on standard input and output";
        return false;
    }
    int status = 0;
    const bool bottom_row = use == TerminalUse::BOTTOM_ROW;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK || !cap("cup") ||
        (bottom_row && !(cap("csr") && cap("sc") && cap("rc") && cap("cuu1") && cap("el")))) {
        *error = "kel: this terminal type cannot be used for the full screen (TERM is not set or unknown)";
        return false;
    }
    int rows = 0, cols = 0;
    if (!terminal_size(&rows, &cols)) return true;   // cannot tell: try
    char text[160];
    if (bottom_row && rows < 2) {
        std::snprintf(text, sizeof text, "kel: the terminal has %d line; the status line needs a second one", rows);
    } else if (!bottom_row && (rows < SCREEN_ROWS || cols < SCREEN_COLS)) {
        std::snprintf(text, sizeof text, "kel: the terminal is %d x %d; kel needs at least %d columns and %d lines",
                      cols, rows, SCREEN_COLS, SCREEN_ROWS);
    } else {
        return true;
    }
    *error = text;
    return false;
}

// Faults that end the program still give the terminal back.  Not under
// the sanitizers, whose own handlers report them.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT};
#else
constexpr int fault_signals[] = {SIGABRT};
#endif

}  // namespace

const Backend* terminal_backend(TerminalUse use, std::string* error)
{
    if (!terminal_serves(use, error)) return nullptr;
    tty = Terminal{};
    tty.use = use;
    const char* codeset = nl_langinfo(CODESET);
    tty.utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    int colours = tigetnum("colors");
    if (toolkit.video.monochrome || colours < 8 || !cap("setaf")) tty.colours = 0;
    else if (toolkit.video.snow || colours < 16) tty.colours = 8;
    else tty.colours = 16;

    tcgetattr(STDIN_FILENO, &tty.saved);
    termios raw = tty.saved;
    // Raw keys: no echo, no line editing, Ctrl-C and Ctrl-S arrive as bytes.
    raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    tty.up = true;

    if (resize_pipe[0] < 0 && pipe2(resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) resize_pipe[0] = resize_pipe[1] = -1;
    std::signal(SIGWINCH, on_resize);
    std::signal(SIGTERM, on_terminate);
    std::signal(SIGHUP, on_terminate);
    std::signal(SIGINT, on_terminate);    // Ctrl-C itself arrives as a byte; this is kill -INT
    std::signal(SIGQUIT, on_terminate);
    for (int signal : fault_signals) std::signal(signal, on_terminate);
    static const bool restored_at_exit = std::atexit(terminal_end) == 0;   // whatever calls exit()
    (void)restored_at_exit;
    if (use == TerminalUse::BOTTOM_ROW) {
        // The terminal's own text selection stays usable: no mouse reports.
        scroll_above_bottom_row();
    } else {
        emit(cap("smcup"));
        mouse_reports(true);
        emit(cap("clear"));
    }
    flush_out();
    return &terminal_routines;
}

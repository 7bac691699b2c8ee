// Small boxes that show a text and wait for a key.
#pragma once

// The error box: a bordered window just below the cursor (above it when
// the cursor is on row 21 or lower), border and title "[ Error ]" in 0x4F;
// it beeps, waits for a key and disappears.
void error_box(const char* text);

// A box in the middle of the screen with a title and lines of text
// ("\n" between them); waits for a key and disappears.
void message_box(const char* title, const char* text);

// A box like the message box that waits for one of the letters in
// `answers` (either case) or Esc, beeping at other keys: the letter in
// upper case, or 0 for Esc.
int question_box(const char* title, const char* text, const char* answers);

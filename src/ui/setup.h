// The configuration screen: the data directories and the two sizes of
// kel.cnf.
#pragma once

// The main menu's "Configure KEL": F3 writes kel.cnf, Esc reads it back.
void config_screen();

// The validation of a directory field: 0 when it may be left, else the
// cursor position to keep (the error box has said why).
int check_data_directory(const char* text);

// The data format a directory holds: 0 MetaStock (a MASTER file), 1
// ChartPro (a .PRO file), 2 CSV (.csv, .txt or .prn files), -1 none.
int directory_format(const char* directory);

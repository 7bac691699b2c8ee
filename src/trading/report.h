// The sorted report collected by sortout.
#pragma once

void sort_reset();

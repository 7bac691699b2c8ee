// The program-wide data-source table.
#include "pml/datasource.h"

DataSource data_source = {};

// nira: scans k4 of its two-variable model and tables the minimum of Y(1) in phase 3.
#include "scan/scan.h"

int main() { scan::run_scan_program(scan::NIRA_CONFIG); }

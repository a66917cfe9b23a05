// sobu: scans k3 of its two-variable model and tables the maximum of Y(1) in phase 3.
#include "scan/scan.h"

int main() { scan::run_scan_program(scan::SOBU_CONFIG); }

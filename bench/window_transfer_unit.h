#pragma once
// The window's TransferUnit (kWindowTransferUnit in app/main_form.h), for the benchmark
// programs that do not link the window: the two must agree for their figures to be the
// window's.

constexpr int kWindowTransferUnit = 256 * 1024;

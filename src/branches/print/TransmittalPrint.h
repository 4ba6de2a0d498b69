#pragma once
// The transmittal sheet on paper: the letterhead in bold, the title and the
// branch, a table of the lines (headings again on every page) and the two
// signature lines.

#include "branches/TransmittalSheet.h"

class PrintTarget;
class QPagedPaintDevice;

void DrawTransmittalSheet(QPagedPaintDevice &device, const TransmittalSheet &sheet);
// Raises PrintError as the target does.
void PrintTransmittalSheet(PrintTarget &target, const TransmittalSheet &sheet);

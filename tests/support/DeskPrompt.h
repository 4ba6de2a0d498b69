#pragma once
// The program's own prompt for window tests: real message boxes (answered by
// MessageBoxes), with the till's beeps counted.

#include "core/ui/QtPrompt.h"

class DeskPrompt : public QtPrompt {
public:
    int beeps = 0;
    void beep() override
    {
        ++beeps;
        QtPrompt::beep();
    }
};

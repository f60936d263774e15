#pragma once

#include <QString>

namespace tozelka {

// Why a sheet could not be loaded or its bounds computed.
enum class SheetFailure {
    NoFileSelected, // the chosen path ends in a separator
    NotFound,
    IsFolder,
    Unreadable,     // no permission, a read error, or not a regular file (a FIFO, a device)
    TooShort,       // fewer than 201 lines
    TooLarge,       // the 201 lines are not within the size a file is read to
    Overflow,       // a field or corner that does not fit a 32-bit integer (code 6)
};

// The text of the box (or of the batch tool's message): for an overflow, its code "6".
QString failureText(SheetFailure failure);

} // namespace tozelka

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

// The text of the box: for an overflow, its code "6", as the window has always shown it.
QString failureText(SheetFailure failure);
// The same as a sentence, for the batch tool's message: an overflow says what it is, with its code.
QString failureSentence(SheetFailure failure);

// The failures of the file itself (rather than of what it holds): their box names the file.
constexpr bool isFileFailure(SheetFailure failure)
{
    return failure == SheetFailure::NotFound || failure == SheetFailure::IsFolder || failure == SheetFailure::Unreadable;
}

} // namespace tozelka

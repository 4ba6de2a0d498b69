#pragma once
// The end-of-shift buttons of the cash-up: their refusals and question, the
// selections of documents and payments, and the hand-over to the ledger
// posting (ledger/ShiftPosting.h).

#include "ledger/ShiftPosting.h"

struct EndOfShiftRequest {
    int rights = 0;             // the logged-in user's
    bool cashUpStarted = false; // a cash-up row is being inserted or edited
    ShiftOptions options;       // range also limits the documents (both ends included)
};

// "End of Shift to LM per User" for user. Raises what the posting raises.
void EndOfShiftForUser(const PostingSources &sources, const QString &user, const EndOfShiftRequest &request);
// "End of Shift All Users".
void EndOfShiftForAllUsers(const PostingSources &sources, const EndOfShiftRequest &request);

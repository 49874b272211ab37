#pragma once
// A seam for tests of faults during writes: every write of table or index data asks writeFails()
// first, and fails as on a full disk (errno ENOSPC) when it says so. Off unless a test arms it.
namespace korvan::store::fault {

// Makes the `n`th write from now (1-based) fail, and every write after it until disarmed when
// `sticky`; 0 disarms.
void failNthWrite(int n, bool sticky = false);
// Writes seen since the seam was last armed (counting writes also when disarmed).
int writesSeen();
// Called by each write; true (errno set to ENOSPC) when this write must fail.
bool writeFails();

} // namespace korvan::store::fault

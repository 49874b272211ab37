#pragma once
// A seam for tests of faults during writes: every write of table or index data (and every step
// that replaces a file: a rename, a cut) asks writeFails() first, and fails as on a full disk
// (errno ENOSPC) when it says so. Off unless a test arms it.
//
// A child process can also be killed at a chosen write: with KORVAN_FAULT_KILL_AT_WRITE=n in its
// environment, the process kills itself (SIGKILL, nothing flushed, no handler run) just before its
// nth write, so the writes before it are all that reach the files. Tests run a tool with n = 1, 2, ...
// until it finishes, which stops it once at every stage of what it writes.
namespace korvan::store::fault {

// Makes the `n`th write from now (1-based) fail, and every write after it until disarmed when
// `sticky`; 0 disarms.
void failNthWrite(int n, bool sticky = false);
// Kills this process (SIGKILL) just before its `n`th write from now, as the environment variable
// above does for a process started with it (a forked child arms it here); 0 disarms.
void killAtNthWrite(long n);
// Writes seen since the seam was last armed (counting writes also when disarmed).
int writesSeen();
// Called by each write; true (errno set to ENOSPC) when this write must fail. Never returns when
// the process is to be killed at this write.
bool writeFails();
// A full disk, as file systems have one, from the `n`th write from now (1-based) on: every write
// that needs a block its file does not have yet fails (ENOSPC), writes into the blocks a file
// already has go through. 0 empties the disk again.
void fillDiskAtNthWrite(int n);
// writeFails() for a write of `n` bytes at `offset` of the open file `fd`, which also fails when
// the disk is full and the write needs a new block.
bool writeFails(int fd, unsigned long long offset, unsigned long long n);

// A child process can also be killed when its work reaches a named stage:
// KORVAN_FAULT_KILL_STAGE=name kills it (SIGKILL) at stage(name) below. Read once, at the first
// write or stage.
// Marks a stage of a longer piece of work ("carga:linhas", "importacao:cabecalho", ...): the
// process dies here when KORVAN_FAULT_KILL_STAGE names it; otherwise nothing happens.
void stage(const char* name);
// Arms the stage kill in this process (for a child set up by fork without exec); nullptr disarms.
void killAtStage(const char* name);

} // namespace korvan::store::fault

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

// Kills for tests of a process killed in the middle of its work (run as a child process): the
// environment chooses the moment. KORVAN_FAULT_KILL_WRITE=n kills the process (SIGKILL) just
// before its nth write of table or index data; KORVAN_FAULT_KILL_STAGE=name kills it when the work
// reaches the stage `name` (stage(name) below). Read once, at the first write or stage.
// Marks a stage of a longer piece of work ("carga:linhas", "importacao:cabecalho", ...): the
// process dies here when KORVAN_FAULT_KILL_STAGE names it; otherwise nothing happens.
void stage(const char* name);
// Arms the kill in this process (for a child set up by fork without exec); 0 / nullptr disarm.
void killAtNthWrite(int n);
void killAtStage(const char* name);

} // namespace korvan::store::fault

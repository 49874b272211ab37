#pragma once
// ImportacaoXML --danfe FILE.xml OUT.pdf: the DANFE of an NF-e written as a PDF file, unattended
// and without a display (the offscreen platform), without a company. Prints the file written, its
// number of pages and, when the invoice is not authorised, its status line. Exit code 0 when the
// PDF was written, 1 when the document or the file failed, 2 for a malformed command line.
namespace korvan::app {

struct CommandLine;

int runDanfe(int& argc, char** argv, const CommandLine& commandLine);

} // namespace korvan::app

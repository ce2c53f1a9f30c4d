#pragma once

namespace knobcellar::names
{

/** What knobcellar-names --help prints. */
inline constexpr const char* usageText = R"(Usage:
  knobcellar-names [--strict] FILE          check a name file
  knobcellar-names [--strict] --bundle PATH check the name file a plug-in bundle reads
  knobcellar-names --import EXPORT [OPTIONS] write a spreadsheet's export as a name file
  knobcellar-names --import EXPORT [OPTIONS] --bundle PATH
                                            ... as the name file that bundle reads
  knobcellar-names --template [N]           write a name file of N records (default 2048)
  knobcellar-names --help                   show this text

Knobcellar names its 2048 parameters from KnobcellarConfig.csv. This tool
reads a name file with the plug-in's own reading code and prints the name
table the plug-in would build: one line per parameter that the file names
(parameter number, identifier, name), then how many parameters keep their
default names ("Parameter 1" ... "Parameter 2048").

Each record is one line: an ID, a TAB or a comma, and the name. Record k,
counted from the first non-blank line, names parameter k: the ID is never read.
A TAB anywhere in a line is the separator; otherwise the first comma is.
Names are trimmed, then cut to 31 characters. There is no header line, and
quotes are ordinary characters.

Warnings go to standard error as FILE:LINE: warning: TEXT, for
  - a name longer than 31 characters (cut; the kept part is shown),
  - records past 2048 (ignored),
  - an ID that does not match the record's position (order decides),
  - a blank line after the first record, including the empty line after a
    final line break (the parameter there gets an empty name),
  - a record whose name field is empty,
  - two parameters with the same name (default names included),
  - a file that is not valid UTF-8 (read as Windows-1252),
  - a NUL byte (the text ends there),
  - a comma before the first TAB of a record (the TAB is the separator),
  - what a spreadsheet's export leaves: a header line of column titles,
    fields in double quotes, semicolons between the fields.

--bundle PATH takes a Knobcellar.vst3 or Knobcellar.component bundle, finds
the plug-in's executable in it and, by the plug-in's own search, the name file
it reads: Contents/Resources/KnobcellarConfig.csv, else the file beside the
executable (the Windows VST3 reads only the file beside its DLL).

--import EXPORT reads a spreadsheet's CSV or text export (UTF-8 with or
without a byte-order mark, UTF-16, or Windows-1252; fields separated by
commas, semicolons or TABs; quoted fields with doubled quotes and line breaks
inside), takes the names from its second column (its only one, or the one
titled Name), and writes the name file that gives the names the spreadsheet
showed to standard output, in the plug-in's own form. What it changed goes to
standard error: a header line dropped, quotes removed, line breaks in a cell
made spaces, names cut at 31 characters. A header line is detected;
--header or --no-header says whether there is one, and --separator
comma|semicolon|tab which character separates the fields. With --bundle PATH
it writes the name file that bundle's plug-in reads, and keeps the file it
replaces beside it as KnobcellarConfig-before-import.csv (-2, -3 ... when
that name is taken).

--template [N] writes records "k,Parameter k" for k = 1 to N to standard
output, in the form of the name file the plug-in ships. Below 2048 records
the last one has no line break, which would give parameter N+1 an empty name.

Exit status: 0 when the file was read (1 with --strict when there are
warnings), 2 when it cannot be read or the command line is wrong.
)";

} // namespace knobcellar::names

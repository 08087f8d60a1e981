#pragma once
// What a server announces in its FEAT reply (RFC 2389), as far as the
// engine uses it.

#include <string>
#include <vector>

namespace nsFTP {

struct ServerFeatures {
    bool utf8 = false; // RFC 2640: names travel in UTF-8 once OPTS UTF8 ON is sent
    bool mlst = false; // RFC 3659 MLST/MLSD
    // The MLST facts as announced, e.g. "type*;size*;modify*;".
    std::wstring mlstFacts;
    bool restStream = false; // REST STREAM: a transfer can start at an offset
    bool size = false;
    bool epsv = false;
    // MFMT (draft-somers-ftp-mfxx): a file's last-write time can be set.
    bool mfmt = false;
    // HASH (draft-bryan-ftp-hash): the algorithms offered, upper case, and
    // the one in force (marked "*").
    std::vector<std::wstring> hashAlgorithms;
    std::wstring hashChosen;
    // The older one-algorithm commands, where FEAT lists them.
    bool xsha256 = false;
    bool xsha1 = false;
    bool xmd5 = false;
};

// Reads a FEAT reply's text (its lines joined with CR LF). The feature lines
// are those between the first and the last line; their leading space is
// optional, since not every server writes it, and names are not case
// sensitive.
ServerFeatures ParseFeatures(const std::wstring& replyText);

} // namespace nsFTP

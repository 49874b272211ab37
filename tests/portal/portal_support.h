#pragma once
// What the portal tests share: the result page the stand-in portal (portal_server.py) builds from
// an NF-e, and xmllint's verdict on a document against the layout's schema.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/company/company_fixture.h"

namespace korvan::test {

inline const std::string kPortalServer = KORVAN_SOURCE_DIR "/tests/portal/portal_server.py";
inline const std::string kNfeSchema = KORVAN_FIXTURES "/xsd/nfe-2.00/nfe_v2.00.xsd";

// The consultation result page of the NF-e `xml`, as the stand-in portal shows it.
inline std::string resultPage(const fs::path& dir, const std::string& xml)
{
    const fs::path in = dir / "nota.xml", out = dir / "pagina.html";
    writeFile(in, xml);
    const std::string cmd = "python3 '" + kPortalServer + "' --pagina '" + in.string() + "' >'" + out.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    return readFile(out);
}

// xmllint's complaints about `file` against the NF-e schema, the missing signature left out;
// empty when that is all.
inline std::string schemaErrorsButSignature(const fs::path& file)
{
    const fs::path log = file.string() + ".xmllint";
    const std::string cmd = "xmllint --noout --schema '" + kNfeSchema + "' '" + file.string() + "' 2>'" + log.string() + "'";
    std::system(cmd.c_str());
    std::string out, line;
    std::istringstream in(readFile(log));
    while (std::getline(in, line)) {
        if (line.find("validates") != std::string::npos || line.find("fails to validate") != std::string::npos) continue;
        if (line.find("Missing child element(s). Expected is ( {http://www.w3.org/2000/09/xmldsig#}Signature )") != std::string::npos)
            continue;
        out += line + "\n";
    }
    return out;
}

} // namespace korvan::test

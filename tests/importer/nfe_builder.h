#pragma once
// Small NF-e documents (layout 2.00, elements in the schema's order) for the loader's tests: a
// complete invoice whose parts a test replaces, and helpers for item lines and tax groups.
#include <string>
#include <vector>

#include "company/xml_signature.h"
#include "importer/nfe_document.h"

namespace korvan::test {

inline std::string el(const std::string& name, const std::string& value)
{
    return "<" + name + ">" + value + "</" + name + ">";
}

// prod of an item line: cProd, cEAN, xProd, NCM, CFOP, uCom, qCom, vUnCom, vProd, cEANTrib, and
// `extra` (vFrete, vSeg, vDesc, vOutro) before indTot.
inline std::string prod(const std::string& cProd, const std::string& cfop, const std::string& vProd,
                        const std::string& extra = {}, const std::string& uCom = "UN")
{
    return "<prod>" + el("cProd", cProd) + el("cEAN", "7891234567895") + el("xProd", "PRODUTO " + cProd) +
           el("NCM", "73181500") + el("CFOP", cfop) + el("uCom", uCom) + el("qCom", "2.0000") +
           el("vUnCom", "50.0000000000") + el("vProd", vProd) + el("cEANTrib", "7891234567896") + el("uTrib", uCom) +
           el("qTrib", "2.0000") + el("vUnTrib", "50.0000000000") + extra + el("indTot", "1") + "</prod>";
}

// One ICMS group: <ICMS><name>inner</name></ICMS>.
inline std::string icms(const std::string& group, const std::string& inner)
{
    return "<ICMS><" + group + ">" + inner + "</" + group + "></ICMS>";
}

inline std::string icms00() { return icms("ICMS00", "<orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>100.00</vBC><pICMS>18.00</pICMS><vICMS>18.00</vICMS>"); }

inline std::string det(int n, const std::string& prodXml, const std::string& impostoXml)
{
    return "<det nItem=\"" + std::to_string(n) + "\">" + prodXml + "<imposto>" + impostoXml + "</imposto></det>";
}

// A protocol of authorisation (nfeProc): the key it is for ("" for the document's), its status.
struct Protocol {
    std::string chNFe;
    std::string cStat = "100", xMotivo = "Autorizado o uso da NF-e";
    std::string dhRecbto = "2012-03-05T10:42:17";
    // The digest the authority signed off; empty: the SHA-1 of the canonical infNFe as built.
    std::string digVal;
};

struct Nfe {
    std::string root = "NFe";     // NFe, nfeProc or enviNFe
    // Layout: "2.00"; "3.10" and "4.00" write "dhEmi" and carry their new groups (autXML, the
    // ICMSTot additions, pag and infRespTec in 4.00).
    std::string versao = "2.00";
    std::string key = "35120312345678000195550010000001231000001234";
    std::string serie = "1", nNF = "123", dEmi = "2012-03-05";
    std::string dhEmi;            // 3.10 and 4.00; empty: dEmi + "T10:30:00-03:00"
    Protocol protocol;
    std::string afterProtocol;    // nfeProc: what follows protNFe (a procEventoNFe, ...)
    std::string signature;        // after infNFe (an xmldsig Signature or its template)
    std::string emit = "<CNPJ>12345678000195</CNPJ><xNome>Ferragens São João Ltda</xNome><xFant>Ferragens SJ</xFant>"
                       "<enderEmit><xLgr>Rua das Acácias</xLgr><nro>120</nro><xCpl>Galpão 2</xCpl>"
                       "<xBairro>Centro</xBairro><cMun>3509502</cMun><xMun>Campinas</xMun><UF>SP</UF>"
                       "<CEP>13015002</CEP><cPais>1058</cPais><xPais>BRASIL</xPais><fone>1932316677</fone></enderEmit>"
                       "<IE>244123456119</IE><CRT>3</CRT>";
    std::string icmsTot = "<vBC>100.00</vBC><vICMS>18.00</vICMS><vBCST>0.00</vBCST><vST>0.00</vST>"
                          "<vProd>100.00</vProd><vFrete>5.00</vFrete><vSeg>1.00</vSeg><vDesc>2.00</vDesc>"
                          "<vII>3.00</vII><vIPI>10.00</vIPI><vPIS>1.65</vPIS><vCOFINS>7.60</vCOFINS>"
                          "<vOutro>4.00</vOutro><vNF>118.00</vNF>";
    std::string totalExtra;   // ISSQNtot, retTrib
    std::string transp = "<modFrete>0</modFrete>";
    std::string infAdic;
    std::vector<std::string> dets = {det(1, prod("A1", "5102", "100.00"), icms00())};

    bool modern() const { return versao != "2.00"; }

    std::string infNFe() const
    {
        const bool v4 = versao == "4.00";
        std::string s = "<infNFe Id=\"NFe" + key + "\" versao=\"" + versao + "\"><ide><cUF>35</cUF><cNF>00000123</cNF>"
                        "<natOp>VENDA</natOp>" + (v4 ? "" : "<indPag>0</indPag>") + "<mod>55</mod>" + el("serie", serie) +
                        el("nNF", nNF) + (modern() ? el("dhEmi", dhEmi.empty() ? dEmi + "T10:30:00-03:00" : dhEmi) : el("dEmi", dEmi)) +
                        "<tpNF>1</tpNF>" + (modern() ? "<idDest>1</idDest>" : "") +
                        "<cMunFG>3509502</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis>"
                        "<cDV>4</cDV><tpAmb>1</tpAmb><finNFe>1</finNFe>" +
                        (modern() ? "<indFinal>0</indFinal><indPres>9</indPres>" : "") +
                        "<procEmi>0</procEmi><verProc>1.0</verProc></ide>"
                        "<emit>" + emit + "</emit>"
                        "<dest><CNPJ>11222333000181</CNPJ><xNome>VALE VERDE</xNome><enderDest><xLgr>AV</xLgr><nro>1</nro>"
                        "<xBairro>B</xBairro><cMun>3509502</cMun><xMun>Campinas</xMun><UF>SP</UF></enderDest><IE>1</IE></dest>";
        if (modern()) s += "<autXML><CNPJ>11222333000181</CNPJ></autXML>";
        for (const std::string& d : dets) s += d;
        // The totals a layout adds come among the 2.00 ones (vICMSDeson after vICMS, the FCP values).
        std::string tot = icmsTot;
        if (modern()) tot = replaceFirst(tot, "</vICMS>", "</vICMS><vICMSDeson>0.00</vICMSDeson>");
        if (v4) tot = replaceFirst(tot, "</vICMSDeson>", "</vICMSDeson><vFCP>0.00</vFCP>");
        if (v4) tot = replaceFirst(tot, "</vST>", "</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet>");
        if (v4) tot = replaceFirst(tot, "</vIPI>", "</vIPI><vIPIDevol>0.00</vIPIDevol>");
        s += "<total><ICMSTot>" + tot + "</ICMSTot>" + totalExtra + "</total><transp>" + transp + "</transp>";
        if (v4) s += "<pag><detPag><tPag>01</tPag><vPag>118.00</vPag></detPag></pag>";
        if (!infAdic.empty()) s += "<infAdic>" + infAdic + "</infAdic>";
        if (v4)
            s += "<infRespTec><CNPJ>11222333000181</CNPJ><xContato>Suporte</xContato><email>a@b.com.br</email>"
                 "<fone>1932316677</fone></infRespTec>";
        return s + "</infNFe>";
    }

    static std::string replaceFirst(std::string s, const std::string& from, const std::string& to)
    {
        const size_t at = s.find(from);
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    }

    std::string protNFe() const
    {
        return "<protNFe versao=\"" + versao + "\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFE</verAplic>" +
               el("chNFe", protocol.chNFe.empty() ? key : protocol.chNFe) + el("dhRecbto", protocol.dhRecbto) +
               "<nProt>135120145873210</nProt>" + el("digVal", protocol.digVal.empty() ? digest() : protocol.digVal) + el("cStat", protocol.cStat) +
               el("xMotivo", protocol.xMotivo) + "</infProt></protNFe>";
    }

    // The SHA-1 of the canonical infNFe (what an authority's digVal is).
    std::string digest() const
    {
        const importer::NfeDocument d(importer::XmlBytes{"<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + infNFe() + "</NFe>"});
        return company::nfe::sha1Base64(importer::canonicalXml(d.infNFe()));
    }

    std::string xml() const
    {
        const std::string ns = " xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
        const std::string nfe = "<NFe" + ns + ">" + infNFe() + signature + "</NFe>";
        std::string body;
        if (root == "nfeProc")
            body = "<nfeProc" + ns + " versao=\"" + versao + "\"><NFe>" + infNFe() + signature + "</NFe>" + protNFe() + afterProtocol + "</nfeProc>";
        else if (root == "enviNFe")
            body = "<enviNFe" + ns + " versao=\"" + versao + "\"><idLote>1</idLote><NFe>" + infNFe() + signature + "</NFe>" +
                   "<NFe><infNFe Id=\"NFe35120399999999000191550010000009991000009999\" versao=\"2.00\"><ide>"
                   "<serie>9</serie><nNF>999</nNF><dEmi>2012-01-01</dEmi></ide></infNFe></NFe></enviNFe>";
        else
            body = nfe;
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body;
    }
};

} // namespace korvan::test

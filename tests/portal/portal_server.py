#!/usr/bin/env python3
"""A stand-in for the national NF-e portal, on 127.0.0.1 only, for the portal tests.

    portal_server.py STATE_DIR           serves until SIGTERM; writes its port to STATE_DIR/port
    portal_server.py --pagina NFE.xml    prints the consultation result page of an NF-e document

STATE_DIR holds what the tests arrange and read back:
  notas/<key>.xml   the NF-e the portal knows (download and consultation result)
  config.json       {"nomeDownload": "...", "semCaptcha": true, "impressao": true} (all optional)
  log.txt           one line per request: METHOD PATH?QUERY [key=value of a form]
  captcha.txt       the text of the last captcha served (what the user would read in the image)
"""
import html
import http.cookies
import http.server
import json
import os
import random
import sys
import urllib.parse
import xml.etree.ElementTree as ET

NS = {"n": "http://www.portalfiscal.inf.br/nfe"}
GIF = bytes.fromhex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b")
KEY_FIELD = "ctl00$ContentPlaceHolder1$txtChaveAcessoCompleta"
CAPTCHA_FIELD = "ctl00$ContentPlaceHolder1$txtCaptcha"
CONSULT_BUTTON = "ctl00$ContentPlaceHolder1$btnConsultar"
DOWNLOAD_BUTTON = "ctl00$ContentPlaceHolder1$btnDownload"
TIPO = "XbSeqxE8pl8="

# ---- the result page of an NF-e -------------------------------------------------------------


def br_number(text):
    """1234.5 as the portal shows it: 1.234,5 (the document's decimals kept)."""
    if text is None or text == "":
        return ""
    neg = text.startswith("-")
    text = text.lstrip("-")
    whole, _, frac = text.partition(".")
    groups = []
    while len(whole) > 3:
        groups.insert(0, whole[-3:])
        whole = whole[:-3]
    groups.insert(0, whole)
    out = ".".join(groups) + ("," + frac if frac else "")
    return ("-" if neg else "") + out


def br_date(text):
    if not text:
        return ""
    d = text[:10]
    return d[8:10] + "/" + d[5:7] + "/" + d[0:4]


def t(node, path):
    if node is None:
        return ""
    e = node.find(path, NS)
    return e.text if e is not None and e.text is not None else ""


class Page:
    def __init__(self):
        self.parts = []

    def title(self, text):
        self.parts.append("<h3>%s</h3>" % html.escape(text))

    def field(self, label, value):
        # Labels and values on lines of their own, as the portal's cells are; blanks as &nbsp;.
        self.parts.append("<td>\n<label>%s</label>\n<span>&nbsp;%s</span>\n</td>" % (html.escape(label), html.escape(value)))


def party(p, node, ender):
    p.field("Nome / Razão Social", t(node, "n:xNome"))
    if node.find("n:xFant", NS) is not None:
        p.field("Nome Fantasia", t(node, "n:xFant"))
    if node.find("n:CNPJ", NS) is not None:
        c = t(node, "n:CNPJ")
        p.field("CNPJ", "%s.%s.%s/%s-%s" % (c[0:2], c[2:5], c[5:8], c[8:12], c[12:14]))
    else:
        p.field("CPF", t(node, "n:CPF"))
    e = node.find(ender, NS)
    addr = t(e, "n:xLgr") + ", " + t(e, "n:nro")
    if t(e, "n:xCpl"):
        addr += " - " + t(e, "n:xCpl")
    p.field("Endereço", addr)
    p.field("Bairro / Distrito", t(e, "n:xBairro"))
    cep = t(e, "n:CEP")
    p.field("CEP", cep[:5] + "-" + cep[5:] if cep else "")
    p.field("Município", t(e, "n:cMun") + " - " + t(e, "n:xMun"))
    p.field("Telefone", t(e, "n:fone"))
    p.field("UF", t(e, "n:UF"))
    p.field("País", t(e, "n:cPais") + " - " + t(e, "n:xPais") if t(e, "n:cPais") else "")
    p.field("Inscrição Estadual", t(node, "n:IE"))
    if node.find("n:CRT", NS) is not None:
        crt = t(node, "n:CRT")
        p.field("Código de Regime Tributário", crt + (" - Simples Nacional" if crt == "1" else " - Regime Normal"))


ICMS_LABELS = [
    ("orig", "Origem da Mercadoria", lambda v: v + " - Nacional"),
    ("CST", "Tributação do ICMS", lambda v: v + " - Tributação"),
    ("CSOSN", "Tributação do ICMS", lambda v: v + " - Simples Nacional"),
    ("modBC", "Modalidade Definição da BC do ICMS", lambda v: v + " - Valor da Operação"),
    ("pRedBC", "Percentual Redução de BC do ICMS Normal", br_number),
    ("vBC", "Base de Cálculo do ICMS Normal", br_number),
    ("pICMS", "Alíquota do ICMS Normal", br_number),
    ("vICMS", "Valor do ICMS Normal", br_number),
    ("modBCST", "Modalidade Definição da BC do ICMS ST", lambda v: v + " - Margem Valor Agregado (%)"),
    ("pMVAST", "Percentual Margem Valor Adicionado ICMS ST", br_number),
    ("pRedBCST", "Percentual Redução de BC do ICMS ST", br_number),
    ("vBCST", "Base de Cálculo do ICMS ST", br_number),
    ("pICMSST", "Alíquota do ICMS ST", br_number),
    ("vICMSST", "Valor do ICMS ST", br_number),
    ("vBCSTRet", "Base de Cálculo do ICMS ST retido", br_number),
    ("vICMSSTRet", "Valor do ICMS ST retido", br_number),
    ("pCredSN", "Alíquota aplicável de cálculo do crédito (SIMPLES NACIONAL)", br_number),
    ("vCredICMSSN", "Valor crédito do ICMS que pode ser aproveitado", br_number),
]


def tax_group(p, group, title, value_tag, rate_tag):
    if group is None:
        return
    inner = list(group)[-1] if group.find("n:cEnq", NS) is not None else list(group)[0]
    p.title(title)
    if group.find("n:cEnq", NS) is not None:
        p.field("Código de Enquadramento", t(group, "n:cEnq"))
    p.field("CST", t(inner, "n:CST") + " - Situação")
    if inner.find("n:vBC", NS) is not None:
        p.field("Base de Cálculo", br_number(t(inner, "n:vBC")))
        p.field("Alíquota", br_number(t(inner, "n:" + rate_tag)))
        p.field("Valor", br_number(t(inner, "n:" + value_tag)))


def result_page(xml_bytes):
    root = ET.fromstring(xml_bytes)
    inf = root if root.tag.endswith("infNFe") else root.find(".//n:infNFe", NS)
    key = inf.get("Id")[3:]
    ide, emit, dest, total = (inf.find("n:" + x, NS) for x in ("ide", "emit", "dest", "total"))
    p = Page()
    p.parts.append("<script type=\"text/javascript\">\nfunction mostra(id) {\n  document.getElementById(id).style.display = 'block';\n}\n</script>")
    p.title("Dados da NF-e")
    p.field("Chave de Acesso", " ".join(key[i:i + 4] for i in range(0, 44, 4)))
    p.field("Modelo", t(ide, "n:mod"))
    p.field("Série", t(ide, "n:serie"))
    p.field("Número", t(ide, "n:nNF"))
    p.field("Data de Emissão", br_date(t(ide, "n:dEmi") or t(ide, "n:dhEmi")))
    p.field("Data Saída/Entrada", br_date(t(ide, "n:dSaiEnt")))
    p.field("Valor Total da Nota Fiscal", br_number(t(total, "n:ICMSTot/n:vNF")))
    p.field("Natureza da Operação", t(ide, "n:natOp"))
    p.field("Tipo da Operação", t(ide, "n:tpNF") + " - Saída")
    p.field("Forma de Pagamento", t(ide, "n:indPag") + " - Pagamento")
    p.field("Finalidade", t(ide, "n:finNFe") + " - Normal")
    p.field("Município de Ocorrência do Fato Gerador", t(ide, "n:cMunFG"))
    p.title("Emitente")
    party(p, emit, "n:enderEmit")
    p.title("Destinatário")
    party(p, dest, "n:enderDest")
    p.title("Produtos e Serviços")
    for det in inf.findall("n:det", NS):
        prod, imp = det.find("n:prod", NS), det.find("n:imposto", NS)
        p.field("Num.", det.get("nItem"))
        p.field("Descrição", t(prod, "n:xProd"))
        p.field("Qtd.", br_number(t(prod, "n:qCom")))
        p.field("Unidade Comercial", t(prod, "n:uCom"))
        p.field("Valor(R$)", br_number(t(prod, "n:vProd")))
        p.field("Código do Produto", t(prod, "n:cProd"))
        p.field("Código NCM", t(prod, "n:NCM"))
        p.field("CFOP", t(prod, "n:CFOP"))
        p.field("Código EAN Comercial", t(prod, "n:cEAN"))
        p.field("Unidade Tributável", t(prod, "n:uTrib"))
        p.field("Quantidade Tributável", br_number(t(prod, "n:qTrib")))
        p.field("Valor unitário de comercialização", br_number(t(prod, "n:vUnCom")))
        p.field("Valor unitário de tributação", br_number(t(prod, "n:vUnTrib")))
        p.field("Código EAN Tributável", t(prod, "n:cEANTrib"))
        p.field("Valor Total do Frete", br_number(t(prod, "n:vFrete")))
        p.field("Valor do Desconto", br_number(t(prod, "n:vDesc")))
        p.field("Indicador de Composição do Valor Total da NF-e", t(prod, "n:indTot") + " - Compõe")
        icms = imp.find("n:ICMS", NS)
        if icms is not None:
            g = list(icms)[0]
            p.title("ICMS Normal e ST")
            for tag, label, fmt in ICMS_LABELS:
                if g.find("n:" + tag, NS) is not None:
                    p.field(label, fmt(t(g, "n:" + tag)))
        tax_group(p, imp.find("n:IPI", NS), "Imposto Sobre Produtos Industrializados", "vIPI", "pIPI")
        tax_group(p, imp.find("n:PIS", NS), "PIS", "vPIS", "pPIS")
        tax_group(p, imp.find("n:COFINS", NS), "COFINS", "vCOFINS", "pCOFINS")
        iss = imp.find("n:ISSQN", NS)
        if iss is not None:
            p.title("ISSQN")
            p.field("Base de Cálculo", br_number(t(iss, "n:vBC")))
            p.field("Alíquota", br_number(t(iss, "n:vAliq")))
            p.field("Valor", br_number(t(iss, "n:vISSQN")))
            p.field("Município do Fato Gerador", t(iss, "n:cMunFG"))
            p.field("Item da Lista de Serviços", t(iss, "n:cListServ"))
            p.field("Tributação do ISSQN", t(iss, "n:cSitTrib") + " - Normal")
        if det.find("n:infAdProd", NS) is not None:
            p.field("Informações Adicionais do Produto", t(det, "n:infAdProd"))
    p.title("Totais")
    tot = total.find("n:ICMSTot", NS)
    for tag, label in [("vBC", "Base de Cálculo ICMS"), ("vICMS", "Valor do ICMS"), ("vBCST", "Base de Cálculo ICMS ST"),
                       ("vST", "Valor ICMS Substituição"), ("vProd", "Valor Total dos Produtos"), ("vFrete", "Valor do Frete"),
                       ("vSeg", "Valor do Seguro"), ("vDesc", "Valor Total dos Descontos"), ("vII", "Valor Total do II"),
                       ("vIPI", "Valor Total do IPI"), ("vPIS", "Valor do PIS"), ("vCOFINS", "Valor da COFINS"),
                       ("vOutro", "Outras Despesas Acessórias"), ("vNF", "Valor Total da NFe")]:
        p.field(label, br_number(t(tot, "n:" + tag)))
    iss = total.find("n:ISSQNtot", NS)
    if iss is not None:
        for tag, label in [("vServ", "Valor Total dos Serviços"), ("vBC", "Base de Cálculo do ISS"), ("vISS", "Valor Total do ISS"),
                           ("vPIS", "Valor do PIS sobre Serviços"), ("vCOFINS", "Valor da COFINS sobre Serviços")]:
            p.field(label, br_number(t(iss, "n:" + tag)))
    ret = total.find("n:retTrib", NS)
    if ret is not None:
        for tag, label in [("vRetPIS", "Valor Retido de PIS"), ("vRetCOFINS", "Valor Retido de COFINS"),
                           ("vRetCSLL", "Valor Retido de CSLL"), ("vBCIRRF", "Base de Cálculo do IRRF"),
                           ("vIRRF", "Valor Retido do IRRF"), ("vBCRetPrev", "Base de Cálculo da Previdência"),
                           ("vRetPrev", "Valor Retido da Previdência")]:
            if ret.find("n:" + tag, NS) is not None:
                p.field(label, br_number(t(ret, "n:" + tag)))
    p.title("Transporte")
    p.field("Modalidade do Frete", t(inf, "n:transp/n:modFrete") + " - Por conta do emitente")
    tr = inf.find("n:transp/n:transporta", NS)
    if tr is not None:
        p.title("Transportador")
        if tr.find("n:CNPJ", NS) is not None:
            p.field("CNPJ", t(tr, "n:CNPJ"))
        if tr.find("n:CPF", NS) is not None:
            p.field("CPF", t(tr, "n:CPF"))
        p.field("Razão Social / Nome", t(tr, "n:xNome"))
        p.field("Inscrição Estadual", t(tr, "n:IE"))
        p.field("Endereço Completo", t(tr, "n:xEnder"))
        p.field("Município", t(tr, "n:xMun"))
        p.field("UF", t(tr, "n:UF"))
    v = inf.find("n:transp/n:veicTransp", NS)
    if v is not None:
        p.title("Veículo")
        p.field("Placa", t(v, "n:placa"))
        p.field("UF", t(v, "n:UF"))
        p.field("RNTC", t(v, "n:RNTC"))
    vol = inf.find("n:transp/n:vol", NS)
    if vol is not None:
        p.title("Volumes")
        p.field("Quantidade", t(vol, "n:qVol"))
        p.field("Espécie", t(vol, "n:esp"))
        p.field("Marca dos Volumes", t(vol, "n:marca"))
        p.field("Numeração", t(vol, "n:nVol"))
        p.field("Peso Líquido", br_number(t(vol, "n:pesoL")))
        p.field("Peso Bruto", br_number(t(vol, "n:pesoB")))
    adic = inf.find("n:infAdic", NS)
    if adic is not None:
        p.title("Informações Adicionais")
        p.field("Informações Adicionais de Interesse do Fisco", t(adic, "n:infAdFisco"))
        p.field("Informações Complementares de Interesse do Contribuinte", t(adic, "n:infCpl"))
    body = "\n".join(p.parts)
    return ("<html><head><title>Consulta</title></head><body>\n<div id=\"conteudo\">\n%s\n</div>\n"
            "<p>Consulta realizada em 01/02/2012.</p></body></html>" % body)


# ---- the server -------------------------------------------------------------------------------

STATE = None
SESSIONS = {}
CAPTCHAS = [0]


def config():
    try:
        with open(os.path.join(STATE, "config.json")) as f:
            return json.load(f)
    except OSError:
        return {}


def nota(key):
    if not key.isdigit():
        return None
    try:
        with open(os.path.join(STATE, "notas", key + ".xml"), "rb") as f:
            return f.read()
    except OSError:
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def log(self, extra=""):
        with open(os.path.join(STATE, "log.txt"), "a") as f:
            f.write("%s %s%s\n" % (self.command, self.path, extra))

    def session(self):
        c = http.cookies.SimpleCookie(self.headers.get("Cookie", ""))
        sid = c["sessao"].value if "sessao" in c else None
        if sid not in SESSIONS:
            sid = "%016x" % random.getrandbits(64)
            SESSIONS[sid] = {}
        self.sid = sid
        return SESSIONS[sid]

    def send(self, code, body, ctype="text/html; charset=utf-8", headers=()):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Set-Cookie", "sessao=%s; Path=/" % self.sid)
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def redirect(self, location):
        self.send(302, "", headers=[("Location", location)])

    def base(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def consulta_page(self, aviso=""):
        img = "" if config().get("semCaptcha") else '<img id="captcha" src="/scripts/srf/intercepta/captcha.aspx?opt=image" alt="captcha">'
        return ("<html><body><h2>Consulta Completa</h2><p>%s</p><form method=\"post\" action=\"\">"
                "<input type=\"text\" name=\"%s\" value=\"\">%s"
                "<input type=\"text\" name=\"%s\" value=\"\">"
                "<input type=\"submit\" name=\"%s\" value=\"Continuar\"></form></body></html>"
                % (aviso, KEY_FIELD, img, CAPTCHA_FIELD, CONSULT_BUTTON))

    def result(self, s):
        xml = nota(s.get("chave", ""))
        if xml is None:
            return self.send(404, "<html><body>sem consulta</body></html>")
        self.send(200, result_page(xml))

    def do_GET(self):
        s = self.session()
        self.log()
        u = urllib.parse.urlsplit(self.path)
        path = u.path.lower()
        if path == "/portal/consulta.aspx":
            return self.send(200, self.consulta_page())
        if path == "/scripts/srf/intercepta/captcha.aspx":
            CAPTCHAS[0] += 1
            s["captcha"] = "K%d" % CAPTCHAS[0]
            with open(os.path.join(STATE, "captcha.txt"), "w") as f:
                f.write(s["captcha"])
            return self.send(200, GIF, "image/gif")
        if path == "/portal/consultacompleta.aspx" or path == "/portal/visualizacaonfe/completa/impressao.aspx":
            return self.result(s)
        if path == "/portal/visualizacaonfe/completa/default.aspx":
            return self.send(200, "<html><body>Visualização da NF-e</body></html>")
        if path == "/portal/inexistente_completa.aspx":
            return self.send(200, "<html><body>NF-e inexistente</body></html>")
        self.send(404, "<html><body>não encontrada</body></html>")

    def do_POST(self):
        s = self.session()
        n = int(self.headers.get("Content-Length", "0"))
        form = {k: v[0] for k, v in urllib.parse.parse_qs(self.rfile.read(n).decode("utf-8"), keep_blank_values=True).items()}
        u = urllib.parse.urlsplit(self.path)
        shown = "".join(" %s=%s" % (k.split("$")[-1], form[k]) for k in sorted(form))
        self.log(shown)
        if u.path.lower() == "/portal/download.aspx":
            xml = nota(s.get("chave", ""))
            if xml is None or DOWNLOAD_BUTTON not in form:
                return self.send(404, "<html><body>sem download</body></html>")
            name = config().get("nomeDownload") or (s["chave"] + ".xml")
            return self.send(200, xml, "application/xml", [("Content-Disposition", 'attachment; filename="%s"' % name)])
        if u.path.lower() == "/portal/consulta.aspx":
            if form.get(CAPTCHA_FIELD, "") != s.get("captcha") or not s.get("captcha"):
                return self.send(200, self.consulta_page("Código da imagem inválido"))
            s["chave"] = form.get(KEY_FIELD, "")
            secure = config().get("seguro", self.base())
            if u.path == "/PORTAL/consulta.aspx":
                # The download flow: the page with the download button and no key field.
                return self.send(200, "<html><body><form method=\"post\" action=\"/PORTAL/download.aspx\">"
                                      "<input type=\"hidden\" name=\"__VIEWSTATE\" value=\"x\">"
                                      "<input type=\"submit\" name=\"%s\" value=\"Download do documento\">"
                                      "</form></body></html>" % DOWNLOAD_BUTTON)
            if nota(s["chave"]) is None:
                return self.redirect(secure + "/portal/inexistente_completa.aspx")
            if config().get("impressao"):
                return self.redirect(secure + "/portal/visualizacaoNFe/completa/Default.aspx")
            return self.redirect("/portal/consultaCompleta.aspx?tipoConteudo=" + TIPO)
        self.send(404, "<html><body>não encontrada</body></html>")


def main():
    global STATE
    if len(sys.argv) == 3 and sys.argv[1] == "--pagina":
        with open(sys.argv[2], "rb") as f:
            sys.stdout.write(result_page(f.read()))
        return
    STATE = sys.argv[1]
    os.makedirs(os.path.join(STATE, "notas"), exist_ok=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    tmp = os.path.join(STATE, "port.tmp")
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, os.path.join(STATE, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()

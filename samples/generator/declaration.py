#!/usr/bin/env python3
"""Writes the second demonstration form, an invented multi-sheet property tax declaration
(KND 1159001, format 5.01000, edition 00), and its sample data:

  samples/declaration/markup.xml     page markup: every box of every sheet
  samples/declaration/form.xml       captions, lines and marks of the page images
  samples/declaration/transform.xsl  23XML or format-5 XML to prtXML
  samples/declaration/check.xsl      data check
  samples/declaration/layout.xml     the engine's page layout (barcode boxes)
  samples/declaration.txt            the sample declaration, format 2/3 (code page 866)
  samples/declaration.xml            the same declaration, format-5 XML

Sheets: a title sheet, three section sheets and a list sheet printed once per property record.
The outputs are committed; run this script again after changing it:
  python3 samples/generator/declaration.py
Deterministic: the sample values come from a seeded generator."""
import os
import random
from xml.sax.saxutils import escape, quoteattr

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "declaration")
KND, VERSION = "1159001", "5.01000"
RECORDS = 25
CELL = 4.5          # comb cell width, mm
ROW = 6             # comb height, mm
BARCODE = (10, 231, 190, 54)  # the barcode box of every sheet: left, top, width, height (mm)


def num(v):
    s = ("%.2f" % v).rstrip("0").rstrip(".")
    return s


class Sheet:
    """One page form: its boxes (markup), its drawing (form) and how the transform fills it."""

    def __init__(self, code, name, title):
        self.code, self.name, self.title = code, name, title
        self.fields = []   # dicts: code, left, top, width, height, digits, dataType, value (xpath), ...
        self.items = []    # form.xml elements (strings)
        self.groups = []   # repeated groups: (select xpath, [fields...]) for section rows

    def caption(self, text, left, top, size=2.6, width=None, bold=False, align=None, rotate=None):
        a = 'left="%s" top="%s" size="%s"' % (num(left), num(top), num(size))
        if width: a += ' width="%s"' % num(width)
        if bold: a += ' bold="1"'
        if align: a += ' align="%s"' % align
        if rotate: a += ' rotate="%s"' % rotate
        self.items.append("<TEXT %s>%s</TEXT>" % (a, escape(text)))

    def line(self, x1, y1, x2, y2, width=0.3):
        self.items.append('<LINE x1="%s" y1="%s" x2="%s" y2="%s" width="%s"/>' % tuple(map(num, (x1, y1, x2, y2, width))))

    def mark(self, l, t, w, h):
        self.items.append('<MARK left="%s" top="%s" width="%s" height="%s"/>' % tuple(map(num, (l, t, w, h))))

    def comb(self, code, left, top, digits, value, dataType="2", align=None, code2=None, sep=None,
             barcode=True, cell=CELL):
        f = dict(code=code, left=left, top=top, width=digits * cell, height=ROW, digits=digits,
                 dataType=dataType, value=value, align=align, code2=code2, sep=sep, barcode=barcode)
        self.fields.append(f)
        return f

    def box(self, code, left, top, width, height, value, rotate=None, barcode=True):
        f = dict(code=code, left=left, top=top, width=width, height=height, digits=0, dataType="1",
                 value=value, rotate=rotate, barcode=barcode)
        self.fields.append(f)
        return f


def markup_field(f, const=None):
    a = [("code", f["code"])]
    if f.get("code2"): a.append(("code2", f["code2"]))
    if f.get("sep") is not None: a.append(("separator", f["sep"]))
    a.append(("print", "1"))
    if f.get("barcode"): a.append(("incBarCode", "1"))
    a.append(("dataType", f["dataType"]))
    if f["digits"]: a.append(("digits", str(f["digits"])))
    if f.get("align"): a.append(("alignmentH", f["align"]))
    if f.get("rotate"): a.append(("rotate", f["rotate"]))
    a += [(k, num(f[k])) for k in ("left", "top", "width", "height")]
    return "<DOCFIELD %s/>" % " ".join("%s=%s" % (k, quoteattr(v)) for k, v in a)


def pos(f):
    return 'left="%s" top="%s" width="%s" height="%s"' % tuple(num(f[k]) for k in ("left", "top", "width", "height"))


# ---------------------------------------------------------------------------------------------
# The value expressions. Header values are found in block 1 of the second fragment of 23XML or
# at their place in the XML; repeated items are blocks whose first tag names the item (23XML) or
# elements (XML), and both keep a field F as F/@v (23XML) or @F (XML): concat(F/@v, @F).
# ---------------------------------------------------------------------------------------------
def hv(tag, xml):
    return "concat(($b/%s/@v)[1], %s)" % (tag, xml)


def iv(tag):
    return "concat(%s/@v, @%s)" % (tag, tag)


def item(f, k, tag, group):
    """Marks a field as the value `tag` of the k-th repeated item and adds it to its row."""
    f["item"], f["tag"] = k, tag
    group.append(f)


def heading(s, page):
    """The identification at the top of every sheet: ИНН, КПП, page number; the file id rotated
    along the left margin."""
    for x, y in ((5, 5), (200, 5), (5, 287), (200, 287)):
        s.mark(x, y, 5, 5)
    s.caption("ИНН", 92, 11, 3.2)
    s.comb("ИНН", 102, 10, 12, "$ИНН")
    s.caption("КПП", 92, 19, 3.2)
    s.comb("КПП", 102, 18, 9, "$КПП")
    s.caption("Стр.", 150, 19, 3.2)
    s.comb("Стр", 160, 18, 3, page, barcode=False)
    s.caption("Форма по КНД %s" % KND, 150, 27, 2.6, width=50, align="R")
    s.box("ИдФайлВерт", 3, 60, 4, 160, "$ИдФайл", rotate="90", barcode=False)
    s.caption("Заполняется налогоплательщиком", 204, 200, 2.4, rotate="90")
    s.caption(s.title, 10, 36, 4.0, width=190, bold=True, align="C")
    s.caption("Демонстрационная форма. Не является официальным бланком налоговой отчётности.",
              10, 288.5, 2.3, width=190, align="C")


def title_sheet():
    s = Sheet(KND[:4] + "0011", "Титульный лист", "Демонстрационная декларация по налогу на имущество")
    heading(s, "'001'")
    s.caption("(образец многолистовой формы для показа печати и предварительного просмотра)", 10, 42.5, 2.6, width=190, align="C")
    y = 50
    s.caption("Номер корректировки", 12, y + 1, 2.6); s.comb("НомКорр", 48, y, 3, hv("НомКорр", "$d/@НомКорр"))
    s.caption("Налоговый период (код)", 70, y + 1, 2.6); s.comb("НалПер", 110, y, 2, hv("НалПер", "$d/@НалПер"))
    s.caption("Отчётный год", 125, y + 1, 2.6); s.comb("ОтчетГод", 150, y, 4, hv("ОтчетГод", "$d/@ОтчетГод"))
    y = 59
    s.caption("Представляется в налоговый орган (код)", 12, y + 1, 2.6); s.comb("КодНО", 75, y, 4, hv("КодНО", "$d/@КодНО"))
    s.caption("по месту нахождения (учёта) (код)", 100, y + 1, 2.6); s.comb("ПоМесту", 155, y, 3, hv("ПоМесту", "$d/@ПоМесту"))
    s.caption("Наименование налогового органа", 12, 66.4, 2.4)
    s.fields.append(dict(code="", code2="Recipient", left=12, top=70, width=186, height=6, digits=0,
                         dataType="1", value=None, barcode=False, recipient=True))
    s.caption("Наименование организации", 12, 77.4, 2.4)
    org = hv("НаимОрг", "$d/СвНП/НПЮЛ/@НаимОрг")
    for i in range(4):
        s.comb("НаимОрг%d" % (i + 1), 12, 81 + 7 * i, 40, "substring(%s, %d, 40)" % (org, 40 * i + 1),
               dataType="1", code2="НаимОрг", sep="4" if i < 3 else "0")
    y = 111
    s.caption("Код вида экономической деятельности по ОКВЭД", 12, y + 1, 2.6)
    s.comb("ОКВЭД", 90, y, 8, hv("ОКВЭД", "$d/СвНП/НПЮЛ/@ОКВЭД"), dataType="1")
    s.caption("ОГРН", 131, y + 1, 2.6)
    s.comb("ОГРН", 141, y, 13, hv("ОГРН", "$d/СвНП/НПЮЛ/@ОГРН"))
    y = 119
    s.caption("Форма реорганизации (ликвидации) (код)", 12, y + 1, 2.6)
    s.comb("ФормРеорг", 70, y, 1, hv("ФормРеорг", "$d/СвНП/НПЮЛ/@ФормРеорг"))
    s.caption("Код по ОКПО", 131, y + 1, 2.6)
    s.comb("ОКПО", 150, y, 10, hv("ОКПО", "$d/СвНП/НПЮЛ/@ОКПО"))
    y = 127
    s.caption("ИНН/КПП реорганизованной организации", 12, y + 1, 2.6)
    s.comb("ИННРеорг", 70, y, 10, hv("ИННРеорг", "$d/СвНП/НПЮЛ/@ИННРеорг"))
    s.caption("/", 117, y + 1, 3)
    s.comb("КППРеорг", 121, y, 9, hv("КППРеорг", "$d/СвНП/НПЮЛ/@КППРеорг"))
    y = 135
    s.caption("Номер контактного телефона", 12, y + 1, 2.6)
    s.comb("Тлф", 60, y, 20, hv("Тлф", "$d/СвНП/НПЮЛ/@Тлф"), dataType="1")
    y = 143
    s.caption("На", 12, y + 1, 2.6); s.comb("Листов", 18, y, 3, "$Листов", barcode=True)
    s.caption("страницах с приложением подтверждающих документов или их копий на", 34, y + 1, 2.6)
    s.comb("ЛистовПрил", 146, y, 3, hv("ЛистовПрил", "$d/@ЛистовПрил"))
    s.caption("листах", 161, y + 1, 2.6)
    s.line(10, 151, 200, 151, 0.4)
    s.caption("Достоверность и полноту сведений, указанных в настоящей декларации, подтверждаю:", 12, 153, 3.0, bold=True)
    s.comb("ПрПодп", 12, 159, 1, hv("ПрПодп", "$d/Подписант/@ПрПодп"))
    s.caption("1 - руководитель организации, 2 - представитель", 20, 160, 2.6)
    s.caption("ИНН подписанта", 108, 160, 2.4)
    s.comb("ИННФЛ", 135, 159, 12, hv("ИННФЛ", "$d/Подписант/@ИННФЛ"))
    s.caption("Номер доверенности", 106, 168, 2.4)
    s.comb("НомДовер", 135, 167, 14, hv("НомДовер", "$d/Подписант/СвПред/@НомДовер"), dataType="1")
    s.caption("Дата выдачи", 106, 175, 2.4)
    date_fields(s, 135, 174, "ДатаДовер", hv("ДатаДовер", "$d/Подписант/СвПред/@ДатаДовер"),
                names=("ДовДень", "ДовМесяц", "ДовГод"))
    for i, (c, x) in enumerate((("Фамилия", "$d/Подписант/ФИО/@Фамилия"), ("Имя", "$d/Подписант/ФИО/@Имя"),
                                ("Отчество", "$d/Подписант/ФИО/@Отчество"))):
        s.comb(c, 12, 167 + 7 * i, 20, hv(c, x), dataType="1", code2="ФИО", sep="4" if i < 2 else "0")
    s.caption("(фамилия, имя, отчество полностью)", 110, 182, 2.4)
    s.caption("Наименование и реквизиты документа, подтверждающего полномочия представителя", 12, 189.6, 2.4)
    s.box("НаимДок", 12, 193, 186, 13, hv("НаимДок", "$d/Подписант/СвПред/@НаимДок"))
    s.caption("Подпись", 120, 212, 3.0); s.line(137, 217, 195, 217)
    s.caption("Дата", 12, 212, 3.0)
    date_fields(s, 25, 211, "ДатаДок", "$ДатаДок")
    s.caption("Примечание", 12, 219.6, 2.4)
    s.box("Примечание", 12, 223, 186, 7, hv("Примечание", "$d/@Примечание"))
    return s


def date_fields(s, x, y, code2, value, dotted=True, cell=CELL, names=("ДатаДень", "ДатаМесяц", "ДатаГод"),
                suffix=""):
    """A date as three combs, day.month.year, joined into one value `code2` in the barcode. `value`
    is the date's expression, DD.MM.YYYY (dotted) or DDMMYYYY, or None for a repeated item's value
    (then each field keeps the part it shows)."""
    parts = ((1, 2), (4, 2), (7, 4)) if dotted else ((1, 2), (3, 2), (5, 4))
    out = []
    for i, (name, (start, n)) in enumerate(zip(names, parts)):
        expr = None if value is None else "substring(%s, %d, %d)" % (value, start, n)
        f = s.comb(name + suffix, x, y, n, expr, dataType="10", code2=code2, sep="4" if i < 2 else "0", cell=cell)
        f["part"] = (start, n)
        out.append(f)
        x += n * cell
        if i < 2:
            s.caption(".", x + 0.6, y + 1, 3)
            x += 2
    return out


def item_date(s, x, y, stem, k, key, g):
    """A repeated item's date (item k, kept under `key` in its group g) as three combs named
    stem+Д/М/Г, joined into one value stem.N in the barcode."""
    for f in date_fields(s, x, y, "%s.%d" % (stem, k + 1), None, dotted=False, cell=4,
                         names=(stem + "Д", stem + "М", stem + "Г"), suffix=".%d" % (k + 1)):
        item(f, k, key, g)


def section1():
    s = Sheet(KND[:4] + "0021", "Раздел 1", "Раздел 1. Сумма налога, подлежащая уплате в бюджет")
    heading(s, "'002'")
    rows = []
    for k in range(8):
        y0 = 45 + 23 * k
        s.caption("%d." % (k + 1), 10, y0 + 1, 2.8, bold=True)
        s.line(10, y0 - 1.5, 200, y0 - 1.5, 0.2)
        g = []
        cols = [("КБК", "Код бюджетной классификации", 20, 16, y0), ("ОКТМО", "Код по ОКТМО", 11, 122, y0),
                ("СумАв1", "Аванс за I квартал", 15, 16, y0 + 8), ("СумАв2", "Аванс за II квартал", 15, 88, y0 + 8),
                ("СумАв3", "Аванс за III квартал", 15, 16, y0 + 15.5), ("СумИтог", "Сумма к уплате", 15, 88, y0 + 15.5),
                ("СумУменьш", "К уменьшению", 7, 160, y0 + 15.5), ("КодСтр", "Код строки", 3, 176, y0 + 8),
                ("Признак", "Признак", 1, 192, y0 + 8), ("КодНО", "Код НО", 4, 178, y0),
                ("КодПер", "Код периода", 2, 159, y0 + 8)]
        for c, cap, d, x, y in cols:
            s.caption(cap, x, y - 2.6 + (0 if y == y0 else 0.2), 2.0)
            item(s.comb("%s.%d" % (c, k + 1), x, y + 0.4, d, "", align="R" if c.startswith("Сум") else None), k, c, g)
        rows.append(g)
    s.groups.append(("($b[СумПУ] | $d/Раздел1/СумПУ)", rows))
    return s


def section2():
    s = Sheet(KND[:4] + "0031", "Раздел 2", "Раздел 2. Исчисление налоговой базы по среднегодовой стоимости")
    heading(s, "'003'")
    s.caption("Код вида имущества", 12, 46, 2.6); s.comb("КодВидИм", 45, 45, 6, hv("КодВидИм", "$d/Раздел2/@КодВидИм"))
    s.caption("Код по ОКТМО", 80, 46, 2.6); s.comb("ОКТМО2", 102, 45, 11, hv("ОКТМО", "$d/Раздел2/@ОКТМО"))
    s.caption("Код", 12, 54, 2.4, bold=True); s.caption("Дата", 26, 54, 2.4, bold=True)
    s.caption("Остаточная стоимость (руб.)", 64, 54, 2.4, bold=True)
    s.caption("в т.ч. льготируемого имущества", 126, 54, 2.4, bold=True)
    s.line(10, 57.5, 200, 57.5, 0.3)
    rows = []
    for k in range(13):
        y = 59 + 9.5 * k
        g = []
        for c, d, x in (("КодСтр", 3, 12), ("Дата", 8, 26), ("Стоим", 15, 64), ("Льгот", 15, 126)):
            if c == "Дата":
                item_date(s, x, y, "Дата", k, c, g)
                continue
            item(s.comb("%s.%d" % (c, k + 1), x, y, d, "", align="R" if c in ("Стоим", "Льгот") else None,
                        cell=4), k, c, g)
        rows.append(g)
    s.groups.append(("($b[ОстСтоим] | $d/Раздел2/ОстСтоим)", rows))
    y = 186
    s.line(10, y - 2, 200, y - 2, 0.3)
    for i, (c, cap, d, x) in enumerate((("СрСтоим", "Среднегодовая стоимость", 15, 12), ("НеОбл", "Необлагаемая стоимость", 15, 108),
                                        ("НалБаза", "Налоговая база", 15, 12), ("КодЛьгот", "Код налоговой льготы", 7, 108),
                                        ("НалСтав", "Налоговая ставка (%)", 5, 12), ("СумНал", "Сумма налога за период", 15, 108))):
        yy = y + 2.5 + 13 * (i // 2)
        s.caption(cap, x, yy - 3, 2.2)
        s.comb(c, x, yy, d, hv(c, "$d/Раздел2/@" + c), align="R" if c.startswith("Сум") or c in ("СрСтоим", "НеОбл", "НалБаза") else None)
    return s


def section3():
    s = Sheet(KND[:4] + "0041", "Раздел 3", "Раздел 3. Сведения о налоговых льготах")
    heading(s, "'004'")
    for cap, x in (("Строка", 10), ("Код льготы", 23.5), ("Статья", 53), ("Пункт", 66.5), ("Подп.", 76),
                   ("Доля", 85.5), ("Сумма льготы (руб.)", 103), ("Действует с", 153)):
        s.caption(cap, x, 43.5, 2.2, bold=True)
    rows = []
    for k in range(15):
        y = 47 + 12 * k
        g = []
        for c, d, x in (("КодСтр", 3, 10), ("Код", 7, 23.5), ("Статья", 3, 53), ("Пункт", 2, 66.5),
                        ("Подпункт", 2, 76), ("Доля", 4, 85.5), ("Сумма", 12, 103)):
            item(s.comb("Льг%s.%d" % (c, k + 1), x, y, d, "", dataType="1" if c not in ("Сумма", "КодСтр") else "2",
                        align="R" if c == "Сумма" else None, cell=4), k, c, g)
        item_date(s, 153, y, "ЛьгДата", k, "ДатаНач", g)
        item(s.box("ЛьгНаим.%d" % (k + 1), 23.5, y + 6.3, 174.5, 5, ""), k, "Наим", g)
        rows.append(g)
    s.groups.append(("($b[Льгота] | $d/Раздел3/Льгота)", rows))
    return s


def list_sheet():
    s = Sheet(KND[:4] + "0051", "Лист А", "Лист А. Сведения об объекте недвижимого имущества")
    heading(s, "$Стр")

    def c(tag, cap, x, y, d, dataType="1", align=None, cw=None):
        s.caption(cap, x, y - 3.0, 2.0)
        s.comb(tag, x, y, d, iv(tag), dataType=dataType, align=align, cell=cw or CELL)
    def t(tag, cap, x, y, w, h):
        s.caption(cap, x, y - 3.0, 2.0)
        s.box(tag, x, y, w, h, iv(tag))
    c("НомПП", "Номер записи", 12, 47, 3, "2")
    c("КодВидИм", "Код вида имущества", 34, 47, 6, "2")
    c("ОКТМО", "Код по ОКТМО", 66, 47, 11, "2")
    c("КодПрава", "Вид права", 122, 47, 2, "2")
    c("Этажн", "Этажность", 140, 47, 3, "2")
    c("ГодПостр", "Год постройки", 160, 47, 4, "2")
    c("КадНом", "Кадастровый номер здания (сооружения)", 12, 56, 25)
    c("Площадь", "Площадь (кв. м)", 130, 56, 12)
    c("КадНомПом", "Кадастровый номер помещения", 12, 65, 25)
    c("ИнвНом", "Инвентарный номер", 130, 65, 15)
    s.caption("Адрес объекта", 12, 73, 2.6, bold=True)
    c("Индекс", "Индекс", 12, 79, 6, "2")
    c("КодРегион", "Регион", 42, 79, 2, "2")
    c("Район", "Район", 55, 79, 30)
    c("Город", "Город", 12, 88, 30)
    c("НаселПункт", "Населённый пункт", 12, 97, 30)
    c("Улица", "Улица (проспект, переулок)", 12, 106, 30)
    c("Дом", "Дом", 154, 88, 8)
    c("Корпус", "Корпус", 154, 97, 8)
    c("Кварт", "Квартира (офис)", 154, 106, 8)
    t("НаимОбъект", "Наименование объекта и его назначение", 12, 117, 186, 12)
    t("Описание", "Описание местоположения (для объектов без адреса)", 12, 134, 186, 14)
    c("КадСтоим", "Кадастровая стоимость (руб.)", 12, 154, 15, "2", "R")
    c("НеОблСтоим", "Необлагаемая стоимость (руб.)", 100, 154, 15, "2", "R")
    c("ДоляЧисл", "Доля в праве: числитель", 12, 163, 6, "2")
    c("ДоляЗнам", "знаменатель", 50, 163, 6, "2")
    c("КодЛьгот", "Код льготы", 100, 163, 7)
    c("ОснЛьгот", "Основание льготы", 140, 163, 12)
    c("НалСтав", "Ставка (%)", 12, 172, 5)
    c("Коэф", "Коэффициент", 42, 172, 6)
    c("ПерВлад", "Месяцев владения", 80, 172, 2, "2")
    c("МесЛьгот", "Месяцев льготы", 174, 172, 2, "2")
    c("КодПрекр", "Основание прекр.", 174, 181, 2, "2")
    c("СумНал", "Сумма налога (руб.)", 100, 172, 15, "2", "R")
    c("СумЛьгот", "Сумма льготы (руб.)", 100, 181, 15, "2", "R")
    for tag, cap, x in (("ДатаПрав", "Дата регистрации права", 12), ("ДатаПрекр", "Дата прекращения права", 55)):
        s.caption(cap, x, 178, 2.0)
        date_fields(s, x, 181, tag, iv(tag), dotted=False, names=(tag + "Д", tag + "М", tag + "Г"))
    t("Правоуст", "Реквизиты правоустанавливающего документа", 12, 190, 186, 10)
    t("Примеч", "Примечание к записи", 12, 205, 186, 20)
    return s


SHEETS = [title_sheet(), section1(), section2(), section3(), list_sheet()]


# ---------------------------------------------------------------------------------------------
def write(path, text, encoding="utf-8"):
    with open(path, "w", encoding=encoding, newline="\n") as f:
        f.write(text)


def markup():
    o = ['<?xml version="1.0" encoding="UTF-8"?>',
         "<!-- Page markup of the second demonstration form KND %s, format %s, edition 00, written by"
         " samples/generator/declaration.py: a title sheet, three sections and a list sheet printed once"
         " per property record. -->" % (KND, VERSION),
         '<PAGES knd="%s" version="%s_00">' % (KND, VERSION)]
    for s in SHEETS:
        o.append('  <SHEET code="%s" name="%s">' % (s.code, s.name))
        for f in s.fields:
            o.append("    " + markup_field(f))
        o.append("  </SHEET>")
    o.append("</PAGES>")
    return "\n".join(o) + "\n"


def form():
    o = ['<?xml version="1.0" encoding="UTF-8"?>',
         "<!-- What the page images of the second demonstration form show besides the boxes of"
         " markup.xml (written by samples/generator/declaration.py). -->",
         '<FORM width="210" height="297">']
    for s in SHEETS:
        o.append('  <SHEET code="%s">' % s.code)
        o += ["    " + i for i in s.items]
        o.append("  </SHEET>")
    o.append("</FORM>")
    return "\n".join(o) + "\n"


def layout():
    l, t, w, h = BARCODE
    o = ['<?xml version="1.0" encoding="UTF-8"?>',
         "<!-- The engine's page layout of the second demonstration form: one barcode box for every sheet. -->",
         "<LAYOUT>", '  <DEFAULT>', '    <PDF417 left="%s" top="%s" width="%s" height="%s"/>' % (l, t, w, h),
         '  </DEFAULT>', "</LAYOUT>"]
    return "\n".join(o) + "\n"


def docfield(f, value, indent="        "):
    return '%s<DOCFIELD print="1" code=%s %s>%s</DOCFIELD>' % (indent, quoteattr(f["code"]), pos(f), value)


def transform():
    o = ['<?xml version="1.0" encoding="UTF-8"?>',
         "<!-- Transformation of the second demonstration form KND %s (format %s) into a print document,"
         " written by samples/generator/declaration.py. Reads the 23XML of format-2/3 data (header values in"
         " the first block of the second fragment, one block per repeated item, named by its first tag) and"
         " format-5 XML (root Файл/Документ). Prints the title sheet, the three sections and one list sheet"
         " per property record. -->" % (KND, VERSION),
         '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">',
         '  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>',
         '  <xsl:variable name="b" select="/File/Fragm[2]/Block"/>',
         '  <xsl:variable name="d" select="/child::Файл/Документ"/>',
         '  <xsl:variable name="ИдФайл" select="concat((/File/Fragm[1]/Block/ИдФайл/@v)[1], /child::Файл/@ИдФайл)"/>',
         '  <xsl:variable name="ИНН" select="%s"/>' % hv("ИННЮЛ", "$d/СвНП/НПЮЛ/@ИННЮЛ"),
         '  <xsl:variable name="КПП" select="%s"/>' % hv("КПП", "$d/СвНП/НПЮЛ/@КПП"),
         '  <xsl:variable name="ДатаДок" select="%s"/>' % hv("ДатаДок", "$d/@ДатаДок"),
         '  <xsl:variable name="records" select="$b[Объект] | $d/Объект"/>',
         '  <xsl:variable name="Листов" select="format-number(4 + count($records), \'000\')"/>',
         '  <xsl:template match="/">',
         '    <DOCUMENT knd="%s" version="%s_00">' % (KND, VERSION)]
    for n, s in enumerate(SHEETS):
        if s.name == "Лист А":
            o.append('      <xsl:for-each select="$records">')
            o.append('        <xsl:variable name="Стр" select="format-number(4 + position(), \'000\')"/>')
            o.append('        <SHEET code="%s" pageNumber="{4 + position()}" width="210" height="297">' % s.code)
        else:
            o.append('      <SHEET code="%s" pageNumber="%d" width="210" height="297">' % (s.code, n + 1))
        if n == 0:
            o.append('        <DOCFIELD incBarCode="1" code="ИдФайл"><xsl:value-of select="$ИдФайл"/></DOCFIELD>')
            o.append('        <DOCFIELD incBarCode="1" code="КНД">%s</DOCFIELD>' % KND)
            o.append('        <DOCFIELD incBarCode="1" code="ВерсФорм">%s</DOCFIELD>' % VERSION)
        ind = "          " if s.name == "Лист А" else "        "
        for f in s.fields:
            if f.get("recipient") or "item" in f:
                continue
            o.append(docfield(f, '<xsl:value-of select="%s"/>' % f["value"], ind))
        for select, rows in s.groups:
            for k, g in enumerate(rows):
                o.append('        <xsl:for-each select="%s[%d]">' % (select, k + 1))
                for f in g:
                    v = iv(f["tag"])
                    if "part" in f:
                        v = "substring(%s, %d, %d)" % ((v,) + f["part"])
                    o.append(docfield(f, '<xsl:value-of select="%s"/>' % v, "          "))
                o.append("        </xsl:for-each>")
        if s.name == "Лист А":
            o.append("        </SHEET>")
            o.append("      </xsl:for-each>")
        else:
            o.append("      </SHEET>")
    o += ["    </DOCUMENT>", "  </xsl:template>", "</xsl:stylesheet>"]
    return "\n".join(o) + "\n"


def check():
    req = [("ИННЮЛ", "ИНН организации", hv("ИННЮЛ", "$d/СвНП/НПЮЛ/@ИННЮЛ"), 10),
           ("КПП", "КПП", hv("КПП", "$d/СвНП/НПЮЛ/@КПП"), 9),
           ("ОтчетГод", "Отчётный год", hv("ОтчетГод", "$d/@ОтчетГод"), 4),
           ("КодНО", "Код налогового органа", hv("КодНО", "$d/@КодНО"), 4)]
    o = ['<?xml version="1.0" encoding="UTF-8"?>',
         "<!-- Data check of the second demonstration form KND %s (format %s), written by"
         " samples/generator/declaration.py: one Error element for each missing or malformed value. -->" % (KND, VERSION),
         '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">',
         '  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>',
         '  <xsl:variable name="b" select="/File/Fragm[2]/Block"/>',
         '  <xsl:variable name="d" select="/child::Файл/Документ"/>',
         '  <xsl:template match="/">',
         '    <Протокол КНД="%s" ВерсФорм="%s">' % (KND, VERSION)]
    for code, title, value, count in req:
        o.append('      <xsl:variable name="v%s" select="%s"/>' % (code, value))
        o.append('      <xsl:if test="string-length($v%s) != %d or translate($v%s, \'0123456789\', \'\') != \'\'">' % (code, count, code))
        o.append('        <Error code="%s">Поле «%s» (%s) должно состоять из %d цифр (указано «<xsl:value-of select="$v%s"/>»)</Error>' % (code, title, code, count, code))
        o.append("      </xsl:if>")
    o.append('      <xsl:if test="normalize-space(%s) = \'\'">' % hv("НаимОрг", "$d/СвНП/НПЮЛ/@НаимОрг"))
    o.append('        <Error code="НаимОрг">Не заполнено обязательное поле «Наименование организации» (НаимОрг)</Error>')
    o.append("      </xsl:if>")
    o.append('      <xsl:if test="count($b[Объект] | $d/Объект) = 0">')
    o.append('        <Error code="Объект">Нет ни одной записи об объекте имущества (Объект)</Error>')
    o.append("      </xsl:if>")
    o.append('      <xsl:for-each select="$b[Объект] | $d/Объект">')
    o.append('        <xsl:if test="string-length(%s) = 0">' % iv("КадНом"))
    o.append('          <Error code="КадНом">Запись <xsl:value-of select="position()"/>: не заполнен кадастровый номер (КадНом)</Error>')
    o.append("        </xsl:if>")
    o.append("      </xsl:for-each>")
    o += ["    </Протокол>", "  </xsl:template>", "</xsl:stylesheet>"]
    return "\n".join(o) + "\n"


# ---------------------------------------------------------------------------------------------
# Sample data
# ---------------------------------------------------------------------------------------------
R = random.Random(1159001)
CITIES = ["Тверь", "Казань", "Самара", "Пермь", "Омск", "Вологда", "Калуга", "Рязань"]
STREETS = ["ул. Ленина", "пр-т Мира", "ул. Садовая", "наб. Реки Фонтанки", "ул. Гагарина", "пер. Тихий",
           "ул. Заводская", "ш. Энтузиастов"]
KINDS = ["Административное здание", "Складской комплекс", "Нежилое помещение", "Производственный корпус",
         "Гараж-стоянка", "Торговый павильон", "Котельная", "Здание столовой"]
USES = ["для размещения офисов организации", "для хранения товарно-материальных ценностей",
        "для производства строительных материалов", "для обслуживания автотранспорта",
        "для торговли продовольственными товарами", "для теплоснабжения производственной площадки"]
BASES = ["освобождение имущества организаций, используемого для охраны природы",
         "имущество, используемое для производства фармацевтической продукции",
         "объекты социально-культурной сферы, используемые для нужд культуры и искусства",
         "имущество организаций, расположенное на территории особой экономической зоны",
         "железнодорожные пути общего пользования и сооружения, являющиеся их неотъемлемой частью"]


HEADER = [("КНД", KND), ("ВерФОтч", VERSION), ("ДатаДок", "25.03.2024"), ("НомКорр", "0"), ("НалПер", "34"),
          ("ОтчетГод", "2023"), ("КодНО", "6952"), ("ПоМесту", "214"), ("ИННЮЛ", "6952012345"), ("КПП", "695201001"),
          ("НаимОрг", 'Акционерное общество "Верхневолжский завод строительных конструкций и металлоизделий имени В.П. Демонстрационного"'),
          ("ОКВЭД", "25.11"), ("ОГРН", "1026900512345"), ("ОКПО", "0057612340"), ("ФормРеорг", ""), ("ИННРеорг", ""), ("КППРеорг", ""), ("Тлф", "+7 4822 00-00-00"),
          ("ЛистовПрил", "002"), ("ПрПодп", "2"), ("ИННФЛ", "695200123456"), ("НомДовер", "17/24-Д"), ("ДатаДовер", "09.01.2024"), ("Фамилия", "Смирнова"), ("Имя", "Елена"), ("Отчество", "Викторовна"),
          ("НаимДок", "Доверенность № 17/24-Д от 09.01.2024, выданная генеральным директором акционерного общества"
                      " на представление интересов в налоговых органах, сроком действия до 31.12.2024"),
          ("Примечание", "Декларация представлена в связи с окончанием налогового периода; расчёт среднегодовой"
                         " стоимости выполнен по данным бухгалтерского учёта"),
          ("КодВидИм", "030"), ("ОКТМО", "28701000"), ("СрСтоим", "184512300"), ("НеОбл", "12450000"),
          ("НалБаза", "172062300"), ("КодЛьгот", "2012000"), ("НалСтав", "2.2"), ("СумНал", "3785371")]
XML_PLACE = {"КНД": "Документ", "ДатаДок": "Документ", "НомКорр": "Документ", "НалПер": "Документ",
             "ОтчетГод": "Документ", "КодНО": "Документ", "ПоМесту": "Документ", "ЛистовПрил": "Документ",
             "Примечание": "Документ", "ИННЮЛ": "НПЮЛ", "КПП": "НПЮЛ", "НаимОрг": "НПЮЛ", "ОКВЭД": "НПЮЛ", "ОГРН": "НПЮЛ", "ОКПО": "НПЮЛ", "ИННФЛ": "Подписант",
             "НомДовер": "СвПред", "ДатаДовер": "СвПред",
             "ФормРеорг": "НПЮЛ", "ИННРеорг": "НПЮЛ", "КППРеорг": "НПЮЛ", "Тлф": "НПЮЛ", "ПрПодп": "Подписант",
             "Фамилия": "ФИО", "Имя": "ФИО", "Отчество": "ФИО", "НаимДок": "СвПред", "КодВидИм": "Раздел2",
             "ОКТМО": "Раздел2", "СрСтоим": "Раздел2", "НеОбл": "Раздел2", "НалБаза": "Раздел2",
             "КодЛьгот": "Раздел2", "НалСтав": "Раздел2", "СумНал": "Раздел2"}


def items():
    sum1 = [dict(СумПУ=str(k + 1), КБК="1821060201%d021000110" % (k % 2), ОКТМО="28701%03d" % (R.randrange(1000)),
                 СумАв1=str(R.randrange(10**5, 10**7)), СумАв2=str(R.randrange(10**5, 10**7)),
                 СумАв3=str(R.randrange(10**5, 10**7)), СумИтог=str(R.randrange(10**5, 10**7)), СумУменьш="0",
                 КодСтр="%03d" % (10 * (k + 1)), Признак=str(1 + k % 2), КодНО="6952",
                 КодПер=("21", "31", "33", "34")[k % 4])
            for k in range(8)]
    months = ["01.01", "01.02", "01.03", "01.04", "01.05", "01.06", "01.07", "01.08", "01.09", "01.10", "01.11", "01.12", "31.12"]
    ost = [dict(ОстСтоим=str(k + 1), Дата=m.replace(".", "") + "2023", Стоим=str(R.randrange(10**8, 3 * 10**8)),
                Льгот=str(R.randrange(10**6, 10**7)), КодСтр="%03d" % (10 * (k + 1))) for k, m in enumerate(months)]
    lg = []
    for k in range(15):
        lg.append(dict(Льгота=str(k + 1), Код="20120%02d" % (k + 1), Статья="381", Пункт=str(R.randrange(1, 30)),
                       Подпункт=str(R.randrange(1, 9)), Доля=R.choice(["1", "1/2", "1/4", "3/4"]), Сумма=str(R.randrange(10**4, 10**7)),
                       Наим="%s (№ %d)" % (R.choice(BASES), k + 1)))
        lg[-1].update(КодСтр="%03d" % (10 * (k + 1)), ДатаНач="0101%d" % (2016 + k % 8))
    objs = []
    for k in range(RECORDS):
        city = R.choice(CITIES)
        objs.append(dict(
            Объект=str(k + 1), НомПП="%03d" % (k + 1), КодВидИм="03%04d" % R.randrange(10**4), ОКТМО="287010%05d" % R.randrange(10**5),
            КодПрава=R.choice(["11", "12", "13"]), Этажн=str(R.randrange(1, 12)), ГодПостр=str(R.randrange(1956, 2022)),
            Площадь="%d,%d" % (R.randrange(50, 90000), R.randrange(10)), ДатаПрекр="" if k % 5 else "31122023",
            КадНом="69:40:%07d:%d" % (R.randrange(10**7), R.randrange(1, 999)), КадНомПом="69:40:%07d:%d" % (R.randrange(10**7), R.randrange(1, 999)),
            ИнвНом="28:401:%06d" % R.randrange(10**6), Индекс="170%03d" % R.randrange(1000), КодРегион="69",
            Район="Калининский район" if k % 3 == 0 else "", Город="г. " + city,
            НаселПункт="" if k % 4 else "пос. Заволжский", Улица=R.choice(STREETS), Дом=str(R.randrange(1, 120)),
            Корпус=str(R.randrange(1, 5)) if k % 2 else "", Кварт="пом. %d" % R.randrange(1, 40) if k % 3 == 2 else "",
            НаимОбъект="%s общей площадью %d,%d кв. м, %s; этажей: %d, в том числе подземных: %d" % (
                R.choice(KINDS), R.randrange(100, 9000), R.randrange(10), R.choice(USES), R.randrange(1, 9), R.randrange(0, 2)),
            Описание="Земельный участок с кадастровым номером 69:40:%07d:%d; ориентир - %s, участок находится примерно в %d м"
                     " по направлению на %s от ориентира; почтовый адрес ориентира: %s, %s, д. %d" % (
                R.randrange(10**7), R.randrange(1, 999), R.choice(KINDS).lower(), R.randrange(50, 900),
                R.choice(["север", "юг", "восток", "запад", "северо-восток"]), city, R.choice(STREETS), R.randrange(1, 90)),
            КадСтоим=str(R.randrange(10**6, 10**9)), НеОблСтоим=str(R.randrange(0, 10**6)),
            ДоляЧисл="1", ДоляЗнам=R.choice(["1", "2", "4", "100"]), КодЛьгот="20120%02d" % R.randrange(1, 16) if k % 2 else "",
            ОснЛьгот="0381%04d%04d" % (R.randrange(1, 30), R.randrange(1, 9)) if k % 2 else "", НалСтав=R.choice(["2.2", "1.5", "2"]),
            Коэф=R.choice(["1", "0.75", "0.5"]), ПерВлад=str(R.choice([12, 12, 12, 9, 6])), СумНал=str(R.randrange(10**4, 10**7)),
            СумЛьгот=str(R.randrange(0, 10**6)), ДатаПрав="%02d%02d%d" % (R.randrange(1, 29), R.randrange(1, 13), R.randrange(1998, 2023)),
            Правоуст="Выписка из Единого государственного реестра недвижимости № КУВИ-001/2023-%09d от %02d.%02d.2023;"
                     " номер государственной регистрации права 69:40:%07d:%d-69/%03d/2023-%d" % (
                R.randrange(10**9), R.randrange(1, 29), R.randrange(1, 13), R.randrange(10**7), R.randrange(1, 999),
                R.randrange(1, 999), R.randrange(1, 9)),
            Примеч="Объект учтён на балансе организации в составе основных средств, инвентарная карточка № %d;"
                   " сведения о кадастровой стоимости получены из реестра по состоянию на 01.01.2023; объект"
                   " %s, площадь уточнена по результатам технической инвентаризации %d года; в отношении объекта"
                   " заключён договор аренды части помещений № %d-А от %02d.%02d.%d сроком на %d лет; сведения о"
                   " кадастровой стоимости, применяемой с 01.01.2023, подтверждены письмом филиала публично-правовой"
                   " компании от %02d.%02d.2023 № %d; налоговая база определяется как кадастровая стоимость объекта,"
                   " уменьшенная на необлагаемую величину, пропорционально доле в праве общей собственности" % (
                R.randrange(1000, 9999), R.choice(["введён в эксплуатацию после реконструкции", "используется по назначению",
                                                  "частично законсервирован"]), R.randrange(2005, 2023), R.randrange(10, 99),
                R.randrange(1, 29), R.randrange(1, 13), R.randrange(2015, 2023), R.randrange(3, 11),
                R.randrange(1, 29), R.randrange(1, 13), R.randrange(1000, 99999))))
    for o in objs:
        o.update(МесЛьгот="12" if o["КодЛьгот"] else "", КодПрекр="01" if o["ДатаПрекр"] else "")
    return sum1, ost, lg, objs


def data():
    sum1, ost, lg, objs = items()
    ident = "NO_IMUD_6952_6952_6952012345695201001_20240325_0001"
    h = dict(HEADER)
    # format 2/3: header block, then one block per item
    lines = ["ИдФайл:" + ident, "ВерсПрог:Тарвелин 1.0.0", "@@@"]
    lines += ["%s:%s" % kv for kv in HEADER]
    for group in (sum1, ost, lg, objs):
        for it in group:
            lines.append("###")
            lines += ["%s:%s" % kv for kv in it.items()]
    lines.append("===")
    txt = "\r\n".join(lines) + "\r\n"
    # format-5 XML
    def attrs(pairs):
        return " ".join("%s=%s" % (k, quoteattr(v)) for k, v in pairs if v != "")
    at = lambda place: attrs([(k, v) for k, v in HEADER if XML_PLACE.get(k) == place])
    x = ['<?xml version="1.0" encoding="UTF-8"?>',
         '<Файл ИдФайл="%s" ВерсПрог="Тарвелин 1.0.0" ВерсФорм="5.01">' % ident,
         '  <Документ %s>' % at("Документ"),
         '    <СвНП>', '      <НПЮЛ %s/>' % at("НПЮЛ"), '    </СвНП>',
         '    <Подписант %s>' % at("Подписант"), '      <ФИО %s/>' % at("ФИО"), '      <СвПред %s/>' % at("СвПред"),
         '    </Подписант>', '    <Раздел1>']
    x += ['      <СумПУ %s/>' % attrs(it.items()) for it in sum1]
    x += ['    </Раздел1>', '    <Раздел2 %s>' % at("Раздел2")]
    x += ['      <ОстСтоим %s/>' % attrs(it.items()) for it in ost]
    x += ['    </Раздел2>', '    <Раздел3>']
    x += ['      <Льгота %s/>' % attrs(it.items()) for it in lg]
    x += ['    </Раздел3>']
    x += ['    <Объект %s/>' % attrs(it.items()) for it in objs]
    x += ['  </Документ>', '</Файл>']
    return txt, "\n".join(x) + "\n"


def main():
    os.makedirs(OUT, exist_ok=True)
    write(os.path.join(OUT, "markup.xml"), markup())
    write(os.path.join(OUT, "form.xml"), form())
    write(os.path.join(OUT, "layout.xml"), layout())
    write(os.path.join(OUT, "transform.xsl"), transform())
    write(os.path.join(OUT, "check.xsl"), check())
    txt, xml = data()
    write(os.path.join(ROOT, "declaration.txt"), txt, "cp866")
    write(os.path.join(ROOT, "declaration.xml"), xml)
    combs = sum(1 for s in SHEETS for f in s.fields if f["digits"])
    print("sheets %d, boxes %d, comb fields %d" % (len(SHEETS), sum(len(s.fields) for s in SHEETS), combs))


if __name__ == "__main__":
    main()

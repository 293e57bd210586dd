<?xml version="1.0" encoding="UTF-8"?>
<!-- Data check of the second demonstration form KND 1159001 (format 5.01000), written by samples/generator/declaration.py: one Error element for each missing or malformed value. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>
  <xsl:variable name="b" select="/File/Fragm[2]/Block"/>
  <xsl:variable name="d" select="/child::Файл/Документ"/>
  <xsl:template match="/">
    <Протокол КНД="1159001" ВерсФорм="5.01000">
      <xsl:variable name="vИННЮЛ" select="concat(($b/ИННЮЛ/@v)[1], $d/СвНП/НПЮЛ/@ИННЮЛ)"/>
      <xsl:if test="string-length($vИННЮЛ) != 10 or translate($vИННЮЛ, '0123456789', '') != ''">
        <Error code="ИННЮЛ">Поле «ИНН организации» (ИННЮЛ) должно состоять из 10 цифр (указано «<xsl:value-of select="$vИННЮЛ"/>»)</Error>
      </xsl:if>
      <xsl:variable name="vКПП" select="concat(($b/КПП/@v)[1], $d/СвНП/НПЮЛ/@КПП)"/>
      <xsl:if test="string-length($vКПП) != 9 or translate($vКПП, '0123456789', '') != ''">
        <Error code="КПП">Поле «КПП» (КПП) должно состоять из 9 цифр (указано «<xsl:value-of select="$vКПП"/>»)</Error>
      </xsl:if>
      <xsl:variable name="vОтчетГод" select="concat(($b/ОтчетГод/@v)[1], $d/@ОтчетГод)"/>
      <xsl:if test="string-length($vОтчетГод) != 4 or translate($vОтчетГод, '0123456789', '') != ''">
        <Error code="ОтчетГод">Поле «Отчётный год» (ОтчетГод) должно состоять из 4 цифр (указано «<xsl:value-of select="$vОтчетГод"/>»)</Error>
      </xsl:if>
      <xsl:variable name="vКодНО" select="concat(($b/КодНО/@v)[1], $d/@КодНО)"/>
      <xsl:if test="string-length($vКодНО) != 4 or translate($vКодНО, '0123456789', '') != ''">
        <Error code="КодНО">Поле «Код налогового органа» (КодНО) должно состоять из 4 цифр (указано «<xsl:value-of select="$vКодНО"/>»)</Error>
      </xsl:if>
      <xsl:if test="normalize-space(concat(($b/НаимОрг/@v)[1], $d/СвНП/НПЮЛ/@НаимОрг)) = ''">
        <Error code="НаимОрг">Не заполнено обязательное поле «Наименование организации» (НаимОрг)</Error>
      </xsl:if>
      <xsl:if test="count($b[Объект] | $d/Объект) = 0">
        <Error code="Объект">Нет ни одной записи об объекте имущества (Объект)</Error>
      </xsl:if>
      <xsl:for-each select="$b[Объект] | $d/Объект">
        <xsl:if test="string-length(concat(КадНом/@v, @КадНом)) = 0">
          <Error code="КадНом">Запись <xsl:value-of select="position()"/>: не заполнен кадастровый номер (КадНом)</Error>
        </xsl:if>
      </xsl:for-each>
    </Протокол>
  </xsl:template>
</xsl:stylesheet>

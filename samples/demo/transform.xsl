<?xml version="1.0" encoding="UTF-8"?>
<!-- Transformation of the demonstration form KND 1151001 (format 5.01000) into a print
     document. Accepts both the 23XML of format-2/3 data (values in the second fragment,
     one element per line with the value in @v) and format-5 XML (root Файл/Документ).
     Writes each value into its box; the print attributes of the boxes come from the page
     markup, and the recipient field and constants are added from there too. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>

  <xsl:variable name="b" select="/File/Fragm[2]/Block"/>
  <xsl:variable name="d" select="/child::Файл/Документ"/>

  <xsl:variable name="ИдФайл" select="concat((/File/Fragm[1]/Block/ИдФайл/@v)[1], /child::Файл/@ИдФайл)"/>
  <xsl:variable name="ИНН" select="concat(($b/ИННЮЛ/@v)[1], $d/СвНП/НПЮЛ/@ИННЮЛ)"/>
  <xsl:variable name="КПП" select="concat(($b/КПП/@v)[1], $d/СвНП/НПЮЛ/@КПП)"/>
  <xsl:variable name="НаимОрг" select="concat(($b/НаимОрг/@v)[1], $d/СвНП/НПЮЛ/@НаимОрг)"/>
  <xsl:variable name="НомКорр" select="concat(($b/НомКорр/@v)[1], $d/@НомКорр)"/>
  <xsl:variable name="ОтчетГод" select="concat(($b/ОтчетГод/@v)[1], $d/@ОтчетГод)"/>
  <xsl:variable name="КодНО" select="concat(($b/КодНО/@v)[1], $d/@КодНО)"/>
  <xsl:variable name="ДатаДок" select="concat(($b/ДатаДок/@v)[1], $d/@ДатаДок)"/>
  <xsl:variable name="ПрПодп" select="concat(($b/ПрПодп/@v)[1], $d/Подписант/@ПрПодп)"/>
  <xsl:variable name="Фамилия" select="concat(($b/Фамилия/@v)[1], $d/Подписант/ФИО/@Фамилия)"/>
  <xsl:variable name="Имя" select="concat(($b/Имя/@v)[1], $d/Подписант/ФИО/@Имя)"/>
  <xsl:variable name="Отчество" select="concat(($b/Отчество/@v)[1], $d/Подписант/ФИО/@Отчество)"/>
  <xsl:variable name="ОКТМО" select="concat(($b/ОКТМО/@v)[1], $d/Раздел1/@ОКТМО)"/>
  <xsl:variable name="КБК" select="concat(($b/КБК/@v)[1], $d/Раздел1/@КБК)"/>
  <xsl:variable name="СумИсч" select="concat(($b/СумИсч/@v)[1], $d/Раздел1/@СумИсч)"/>
  <xsl:variable name="СумУпл" select="concat(($b/СумУпл/@v)[1], $d/Раздел1/@СумУпл)"/>
  <xsl:variable name="Разница" select="number($СумИсч) - number($СумУпл)"/>

  <xsl:template match="/">
    <DOCUMENT knd="1151001" version="5.01000_00">
      <SHEET code="11510011" pageNumber="1" width="210" height="297">
        <DOCFIELD incBarCode="1" code="ИдФайл"><xsl:value-of select="$ИдФайл"/></DOCFIELD>
        <DOCFIELD incBarCode="1" code="КНД">1151001</DOCFIELD>
        <DOCFIELD incBarCode="1" code="ВерсФорм">5.01000</DOCFIELD>
        <xsl:call-template name="heading"/>
        <DOCFIELD print="1" code="НомКорр" left="58" top="59" width="15" height="6"><xsl:value-of select="$НомКорр"/></DOCFIELD>
        <DOCFIELD print="1" code="ОтчетГод" left="150" top="59" width="20" height="6"><xsl:value-of select="$ОтчетГод"/></DOCFIELD>
        <DOCFIELD print="1" code="КодНО" left="88" top="69" width="20" height="6"><xsl:value-of select="$КодНО"/></DOCFIELD>
        <DOCFIELD print="1" code="НаимОрг1" left="15" top="102" width="180" height="6"><xsl:value-of select="substring($НаимОрг, 1, 36)"/></DOCFIELD>
        <DOCFIELD print="1" code="НаимОрг2" left="15" top="110" width="180" height="6"><xsl:value-of select="substring($НаимОрг, 37, 36)"/></DOCFIELD>
        <DOCFIELD print="1" code="НаимОрг3" left="15" top="118" width="180" height="6"><xsl:value-of select="substring($НаимОрг, 73, 36)"/></DOCFIELD>
        <DOCFIELD print="1" code="ПрПодп" left="15" top="140" width="5" height="6"><xsl:value-of select="$ПрПодп"/></DOCFIELD>
        <DOCFIELD print="1" code="Фамилия" left="15" top="156" width="100" height="6"><xsl:value-of select="$Фамилия"/></DOCFIELD>
        <DOCFIELD print="1" code="Имя" left="15" top="164" width="100" height="6"><xsl:value-of select="$Имя"/></DOCFIELD>
        <DOCFIELD print="1" code="Отчество" left="15" top="172" width="100" height="6"><xsl:value-of select="$Отчество"/></DOCFIELD>
        <xsl:call-template name="date">
          <xsl:with-param name="top" select="'183'"/>
        </xsl:call-template>
      </SHEET>
      <SHEET code="11510021" pageNumber="2" width="210" height="297">
        <xsl:call-template name="heading"/>
        <DOCFIELD print="1" code="ОКТМО" left="95" top="60" width="55" height="6"><xsl:value-of select="$ОКТМО"/></DOCFIELD>
        <DOCFIELD print="1" code="КБК" left="95" top="70" width="100" height="6"><xsl:value-of select="$КБК"/></DOCFIELD>
        <DOCFIELD print="1" code="СумИсч" left="95" top="80" width="75" height="6"><xsl:value-of select="$СумИсч"/></DOCFIELD>
        <DOCFIELD print="1" code="СумУпл" left="95" top="90" width="75" height="6"><xsl:value-of select="$СумУпл"/></DOCFIELD>
        <DOCFIELD print="1" code="СумДоплата" left="95" top="100" width="75" height="6">
          <xsl:if test="$Разница &gt; 0"><xsl:value-of select="format-number($Разница, '0')"/></xsl:if>
          <xsl:if test="$Разница &lt;= 0">0</xsl:if>
        </DOCFIELD>
        <xsl:call-template name="date">
          <xsl:with-param name="top" select="'133'"/>
        </xsl:call-template>
      </SHEET>
    </DOCUMENT>
  </xsl:template>

  <!-- The taxpayer's identification at the top of every sheet. -->
  <xsl:template name="heading">
    <DOCFIELD print="1" code="ИНН" left="92" top="10" width="60" height="6"><xsl:value-of select="$ИНН"/></DOCFIELD>
    <DOCFIELD print="1" code="КПП" left="92" top="18" width="45" height="6"><xsl:value-of select="$КПП"/></DOCFIELD>
  </xsl:template>

  <!-- The date of the declaration (ДД.ММ.ГГГГ) in its three boxes. -->
  <xsl:template name="date">
    <xsl:param name="top"/>
    <DOCFIELD print="1" code="ДатаДень" left="30" top="{$top}" width="10" height="6"><xsl:value-of select="substring($ДатаДок, 1, 2)"/></DOCFIELD>
    <DOCFIELD print="1" code="ДатаМесяц" left="43" top="{$top}" width="10" height="6"><xsl:value-of select="substring($ДатаДок, 4, 2)"/></DOCFIELD>
    <DOCFIELD print="1" code="ДатаГод" left="56" top="{$top}" width="20" height="6"><xsl:value-of select="substring($ДатаДок, 7, 4)"/></DOCFIELD>
  </xsl:template>
</xsl:stylesheet>

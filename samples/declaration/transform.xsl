<?xml version="1.0" encoding="UTF-8"?>
<!-- Transformation of the second demonstration form KND 1159001 (format 5.01000) into a print document, written by samples/generator/declaration.py. Reads the 23XML of format-2/3 data (header values in the first block of the second fragment, one block per repeated item, named by its first tag) and format-5 XML (root Файл/Документ). Prints the title sheet, the three sections and one list sheet per property record. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>
  <xsl:variable name="b" select="/File/Fragm[2]/Block"/>
  <xsl:variable name="d" select="/child::Файл/Документ"/>
  <xsl:variable name="ИдФайл" select="concat((/File/Fragm[1]/Block/ИдФайл/@v)[1], /child::Файл/@ИдФайл)"/>
  <xsl:variable name="ИНН" select="concat(($b/ИННЮЛ/@v)[1], $d/СвНП/НПЮЛ/@ИННЮЛ)"/>
  <xsl:variable name="КПП" select="concat(($b/КПП/@v)[1], $d/СвНП/НПЮЛ/@КПП)"/>
  <xsl:variable name="ДатаДок" select="concat(($b/ДатаДок/@v)[1], $d/@ДатаДок)"/>
  <xsl:variable name="records" select="$b[Объект] | $d/Объект"/>
  <xsl:variable name="Листов" select="format-number(4 + count($records), '000')"/>
  <xsl:template match="/">
    <DOCUMENT knd="1159001" version="5.01000_00">
      <SHEET code="11590011" pageNumber="1" width="210" height="297">
        <DOCFIELD incBarCode="1" code="ИдФайл"><xsl:value-of select="$ИдФайл"/></DOCFIELD>
        <DOCFIELD incBarCode="1" code="КНД">1159001</DOCFIELD>
        <DOCFIELD incBarCode="1" code="ВерсФорм">5.01000</DOCFIELD>
        <DOCFIELD print="1" code="ИНН" left="102" top="10" width="54" height="6"><xsl:value-of select="$ИНН"/></DOCFIELD>
        <DOCFIELD print="1" code="КПП" left="102" top="18" width="40.5" height="6"><xsl:value-of select="$КПП"/></DOCFIELD>
        <DOCFIELD print="1" code="Стр" left="160" top="18" width="13.5" height="6"><xsl:value-of select="'001'"/></DOCFIELD>
        <DOCFIELD print="1" code="ИдФайлВерт" left="3" top="60" width="4" height="160"><xsl:value-of select="$ИдФайл"/></DOCFIELD>
        <DOCFIELD print="1" code="НомКорр" left="48" top="50" width="13.5" height="6"><xsl:value-of select="concat(($b/НомКорр/@v)[1], $d/@НомКорр)"/></DOCFIELD>
        <DOCFIELD print="1" code="НалПер" left="110" top="50" width="9" height="6"><xsl:value-of select="concat(($b/НалПер/@v)[1], $d/@НалПер)"/></DOCFIELD>
        <DOCFIELD print="1" code="ОтчетГод" left="150" top="50" width="18" height="6"><xsl:value-of select="concat(($b/ОтчетГод/@v)[1], $d/@ОтчетГод)"/></DOCFIELD>
        <DOCFIELD print="1" code="КодНО" left="75" top="59" width="18" height="6"><xsl:value-of select="concat(($b/КодНО/@v)[1], $d/@КодНО)"/></DOCFIELD>
        <DOCFIELD print="1" code="ПоМесту" left="155" top="59" width="13.5" height="6"><xsl:value-of select="concat(($b/ПоМесту/@v)[1], $d/@ПоМесту)"/></DOCFIELD>
        <DOCFIELD print="1" code="НаимОрг1" left="12" top="81" width="180" height="6"><xsl:value-of select="substring(concat(($b/НаимОрг/@v)[1], $d/СвНП/НПЮЛ/@НаимОрг), 1, 40)"/></DOCFIELD>
        <DOCFIELD print="1" code="НаимОрг2" left="12" top="88" width="180" height="6"><xsl:value-of select="substring(concat(($b/НаимОрг/@v)[1], $d/СвНП/НПЮЛ/@НаимОрг), 41, 40)"/></DOCFIELD>
        <DOCFIELD print="1" code="НаимОрг3" left="12" top="95" width="180" height="6"><xsl:value-of select="substring(concat(($b/НаимОрг/@v)[1], $d/СвНП/НПЮЛ/@НаимОрг), 81, 40)"/></DOCFIELD>
        <DOCFIELD print="1" code="НаимОрг4" left="12" top="102" width="180" height="6"><xsl:value-of select="substring(concat(($b/НаимОрг/@v)[1], $d/СвНП/НПЮЛ/@НаимОрг), 121, 40)"/></DOCFIELD>
        <DOCFIELD print="1" code="ОКВЭД" left="90" top="111" width="36" height="6"><xsl:value-of select="concat(($b/ОКВЭД/@v)[1], $d/СвНП/НПЮЛ/@ОКВЭД)"/></DOCFIELD>
        <DOCFIELD print="1" code="ОГРН" left="141" top="111" width="58.5" height="6"><xsl:value-of select="concat(($b/ОГРН/@v)[1], $d/СвНП/НПЮЛ/@ОГРН)"/></DOCFIELD>
        <DOCFIELD print="1" code="ФормРеорг" left="70" top="119" width="4.5" height="6"><xsl:value-of select="concat(($b/ФормРеорг/@v)[1], $d/СвНП/НПЮЛ/@ФормРеорг)"/></DOCFIELD>
        <DOCFIELD print="1" code="ОКПО" left="150" top="119" width="45" height="6"><xsl:value-of select="concat(($b/ОКПО/@v)[1], $d/СвНП/НПЮЛ/@ОКПО)"/></DOCFIELD>
        <DOCFIELD print="1" code="ИННРеорг" left="70" top="127" width="45" height="6"><xsl:value-of select="concat(($b/ИННРеорг/@v)[1], $d/СвНП/НПЮЛ/@ИННРеорг)"/></DOCFIELD>
        <DOCFIELD print="1" code="КППРеорг" left="121" top="127" width="40.5" height="6"><xsl:value-of select="concat(($b/КППРеорг/@v)[1], $d/СвНП/НПЮЛ/@КППРеорг)"/></DOCFIELD>
        <DOCFIELD print="1" code="Тлф" left="60" top="135" width="90" height="6"><xsl:value-of select="concat(($b/Тлф/@v)[1], $d/СвНП/НПЮЛ/@Тлф)"/></DOCFIELD>
        <DOCFIELD print="1" code="Листов" left="18" top="143" width="13.5" height="6"><xsl:value-of select="$Листов"/></DOCFIELD>
        <DOCFIELD print="1" code="ЛистовПрил" left="146" top="143" width="13.5" height="6"><xsl:value-of select="concat(($b/ЛистовПрил/@v)[1], $d/@ЛистовПрил)"/></DOCFIELD>
        <DOCFIELD print="1" code="ПрПодп" left="12" top="159" width="4.5" height="6"><xsl:value-of select="concat(($b/ПрПодп/@v)[1], $d/Подписант/@ПрПодп)"/></DOCFIELD>
        <DOCFIELD print="1" code="ИННФЛ" left="135" top="159" width="54" height="6"><xsl:value-of select="concat(($b/ИННФЛ/@v)[1], $d/Подписант/@ИННФЛ)"/></DOCFIELD>
        <DOCFIELD print="1" code="НомДовер" left="135" top="167" width="63" height="6"><xsl:value-of select="concat(($b/НомДовер/@v)[1], $d/Подписант/СвПред/@НомДовер)"/></DOCFIELD>
        <DOCFIELD print="1" code="ДовДень" left="135" top="174" width="9" height="6"><xsl:value-of select="substring(concat(($b/ДатаДовер/@v)[1], $d/Подписант/СвПред/@ДатаДовер), 1, 2)"/></DOCFIELD>
        <DOCFIELD print="1" code="ДовМесяц" left="146" top="174" width="9" height="6"><xsl:value-of select="substring(concat(($b/ДатаДовер/@v)[1], $d/Подписант/СвПред/@ДатаДовер), 4, 2)"/></DOCFIELD>
        <DOCFIELD print="1" code="ДовГод" left="157" top="174" width="18" height="6"><xsl:value-of select="substring(concat(($b/ДатаДовер/@v)[1], $d/Подписант/СвПред/@ДатаДовер), 7, 4)"/></DOCFIELD>
        <DOCFIELD print="1" code="Фамилия" left="12" top="167" width="90" height="6"><xsl:value-of select="concat(($b/Фамилия/@v)[1], $d/Подписант/ФИО/@Фамилия)"/></DOCFIELD>
        <DOCFIELD print="1" code="Имя" left="12" top="174" width="90" height="6"><xsl:value-of select="concat(($b/Имя/@v)[1], $d/Подписант/ФИО/@Имя)"/></DOCFIELD>
        <DOCFIELD print="1" code="Отчество" left="12" top="181" width="90" height="6"><xsl:value-of select="concat(($b/Отчество/@v)[1], $d/Подписант/ФИО/@Отчество)"/></DOCFIELD>
        <DOCFIELD print="1" code="НаимДок" left="12" top="193" width="186" height="13"><xsl:value-of select="concat(($b/НаимДок/@v)[1], $d/Подписант/СвПред/@НаимДок)"/></DOCFIELD>
        <DOCFIELD print="1" code="ДатаДень" left="25" top="211" width="9" height="6"><xsl:value-of select="substring($ДатаДок, 1, 2)"/></DOCFIELD>
        <DOCFIELD print="1" code="ДатаМесяц" left="36" top="211" width="9" height="6"><xsl:value-of select="substring($ДатаДок, 4, 2)"/></DOCFIELD>
        <DOCFIELD print="1" code="ДатаГод" left="47" top="211" width="18" height="6"><xsl:value-of select="substring($ДатаДок, 7, 4)"/></DOCFIELD>
        <DOCFIELD print="1" code="Примечание" left="12" top="223" width="186" height="7"><xsl:value-of select="concat(($b/Примечание/@v)[1], $d/@Примечание)"/></DOCFIELD>
      </SHEET>
      <SHEET code="11590021" pageNumber="2" width="210" height="297">
        <DOCFIELD print="1" code="ИНН" left="102" top="10" width="54" height="6"><xsl:value-of select="$ИНН"/></DOCFIELD>
        <DOCFIELD print="1" code="КПП" left="102" top="18" width="40.5" height="6"><xsl:value-of select="$КПП"/></DOCFIELD>
        <DOCFIELD print="1" code="Стр" left="160" top="18" width="13.5" height="6"><xsl:value-of select="'002'"/></DOCFIELD>
        <DOCFIELD print="1" code="ИдФайлВерт" left="3" top="60" width="4" height="160"><xsl:value-of select="$ИдФайл"/></DOCFIELD>
        <xsl:for-each select="($b[СумПУ] | $d/Раздел1/СумПУ)[1]">
          <DOCFIELD print="1" code="КБК.1" left="16" top="45.4" width="90" height="6"><xsl:value-of select="concat(КБК/@v, @КБК)"/></DOCFIELD>
          <DOCFIELD print="1" code="ОКТМО.1" left="122" top="45.4" width="49.5" height="6"><xsl:value-of select="concat(ОКТМО/@v, @ОКТМО)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв1.1" left="16" top="53.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв1/@v, @СумАв1)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв2.1" left="88" top="53.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв2/@v, @СумАв2)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв3.1" left="16" top="60.9" width="67.5" height="6"><xsl:value-of select="concat(СумАв3/@v, @СумАв3)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумИтог.1" left="88" top="60.9" width="67.5" height="6"><xsl:value-of select="concat(СумИтог/@v, @СумИтог)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумУменьш.1" left="160" top="60.9" width="31.5" height="6"><xsl:value-of select="concat(СумУменьш/@v, @СумУменьш)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодСтр.1" left="176" top="53.4" width="13.5" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="Признак.1" left="192" top="53.4" width="4.5" height="6"><xsl:value-of select="concat(Признак/@v, @Признак)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодНО.1" left="178" top="45.4" width="18" height="6"><xsl:value-of select="concat(КодНО/@v, @КодНО)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодПер.1" left="159" top="53.4" width="9" height="6"><xsl:value-of select="concat(КодПер/@v, @КодПер)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[СумПУ] | $d/Раздел1/СумПУ)[2]">
          <DOCFIELD print="1" code="КБК.2" left="16" top="68.4" width="90" height="6"><xsl:value-of select="concat(КБК/@v, @КБК)"/></DOCFIELD>
          <DOCFIELD print="1" code="ОКТМО.2" left="122" top="68.4" width="49.5" height="6"><xsl:value-of select="concat(ОКТМО/@v, @ОКТМО)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв1.2" left="16" top="76.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв1/@v, @СумАв1)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв2.2" left="88" top="76.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв2/@v, @СумАв2)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв3.2" left="16" top="83.9" width="67.5" height="6"><xsl:value-of select="concat(СумАв3/@v, @СумАв3)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумИтог.2" left="88" top="83.9" width="67.5" height="6"><xsl:value-of select="concat(СумИтог/@v, @СумИтог)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумУменьш.2" left="160" top="83.9" width="31.5" height="6"><xsl:value-of select="concat(СумУменьш/@v, @СумУменьш)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодСтр.2" left="176" top="76.4" width="13.5" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="Признак.2" left="192" top="76.4" width="4.5" height="6"><xsl:value-of select="concat(Признак/@v, @Признак)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодНО.2" left="178" top="68.4" width="18" height="6"><xsl:value-of select="concat(КодНО/@v, @КодНО)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодПер.2" left="159" top="76.4" width="9" height="6"><xsl:value-of select="concat(КодПер/@v, @КодПер)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[СумПУ] | $d/Раздел1/СумПУ)[3]">
          <DOCFIELD print="1" code="КБК.3" left="16" top="91.4" width="90" height="6"><xsl:value-of select="concat(КБК/@v, @КБК)"/></DOCFIELD>
          <DOCFIELD print="1" code="ОКТМО.3" left="122" top="91.4" width="49.5" height="6"><xsl:value-of select="concat(ОКТМО/@v, @ОКТМО)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв1.3" left="16" top="99.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв1/@v, @СумАв1)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв2.3" left="88" top="99.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв2/@v, @СумАв2)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв3.3" left="16" top="106.9" width="67.5" height="6"><xsl:value-of select="concat(СумАв3/@v, @СумАв3)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумИтог.3" left="88" top="106.9" width="67.5" height="6"><xsl:value-of select="concat(СумИтог/@v, @СумИтог)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумУменьш.3" left="160" top="106.9" width="31.5" height="6"><xsl:value-of select="concat(СумУменьш/@v, @СумУменьш)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодСтр.3" left="176" top="99.4" width="13.5" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="Признак.3" left="192" top="99.4" width="4.5" height="6"><xsl:value-of select="concat(Признак/@v, @Признак)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодНО.3" left="178" top="91.4" width="18" height="6"><xsl:value-of select="concat(КодНО/@v, @КодНО)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодПер.3" left="159" top="99.4" width="9" height="6"><xsl:value-of select="concat(КодПер/@v, @КодПер)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[СумПУ] | $d/Раздел1/СумПУ)[4]">
          <DOCFIELD print="1" code="КБК.4" left="16" top="114.4" width="90" height="6"><xsl:value-of select="concat(КБК/@v, @КБК)"/></DOCFIELD>
          <DOCFIELD print="1" code="ОКТМО.4" left="122" top="114.4" width="49.5" height="6"><xsl:value-of select="concat(ОКТМО/@v, @ОКТМО)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв1.4" left="16" top="122.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв1/@v, @СумАв1)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв2.4" left="88" top="122.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв2/@v, @СумАв2)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв3.4" left="16" top="129.9" width="67.5" height="6"><xsl:value-of select="concat(СумАв3/@v, @СумАв3)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумИтог.4" left="88" top="129.9" width="67.5" height="6"><xsl:value-of select="concat(СумИтог/@v, @СумИтог)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумУменьш.4" left="160" top="129.9" width="31.5" height="6"><xsl:value-of select="concat(СумУменьш/@v, @СумУменьш)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодСтр.4" left="176" top="122.4" width="13.5" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="Признак.4" left="192" top="122.4" width="4.5" height="6"><xsl:value-of select="concat(Признак/@v, @Признак)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодНО.4" left="178" top="114.4" width="18" height="6"><xsl:value-of select="concat(КодНО/@v, @КодНО)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодПер.4" left="159" top="122.4" width="9" height="6"><xsl:value-of select="concat(КодПер/@v, @КодПер)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[СумПУ] | $d/Раздел1/СумПУ)[5]">
          <DOCFIELD print="1" code="КБК.5" left="16" top="137.4" width="90" height="6"><xsl:value-of select="concat(КБК/@v, @КБК)"/></DOCFIELD>
          <DOCFIELD print="1" code="ОКТМО.5" left="122" top="137.4" width="49.5" height="6"><xsl:value-of select="concat(ОКТМО/@v, @ОКТМО)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв1.5" left="16" top="145.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв1/@v, @СумАв1)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв2.5" left="88" top="145.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв2/@v, @СумАв2)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв3.5" left="16" top="152.9" width="67.5" height="6"><xsl:value-of select="concat(СумАв3/@v, @СумАв3)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумИтог.5" left="88" top="152.9" width="67.5" height="6"><xsl:value-of select="concat(СумИтог/@v, @СумИтог)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумУменьш.5" left="160" top="152.9" width="31.5" height="6"><xsl:value-of select="concat(СумУменьш/@v, @СумУменьш)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодСтр.5" left="176" top="145.4" width="13.5" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="Признак.5" left="192" top="145.4" width="4.5" height="6"><xsl:value-of select="concat(Признак/@v, @Признак)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодНО.5" left="178" top="137.4" width="18" height="6"><xsl:value-of select="concat(КодНО/@v, @КодНО)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодПер.5" left="159" top="145.4" width="9" height="6"><xsl:value-of select="concat(КодПер/@v, @КодПер)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[СумПУ] | $d/Раздел1/СумПУ)[6]">
          <DOCFIELD print="1" code="КБК.6" left="16" top="160.4" width="90" height="6"><xsl:value-of select="concat(КБК/@v, @КБК)"/></DOCFIELD>
          <DOCFIELD print="1" code="ОКТМО.6" left="122" top="160.4" width="49.5" height="6"><xsl:value-of select="concat(ОКТМО/@v, @ОКТМО)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв1.6" left="16" top="168.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв1/@v, @СумАв1)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв2.6" left="88" top="168.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв2/@v, @СумАв2)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв3.6" left="16" top="175.9" width="67.5" height="6"><xsl:value-of select="concat(СумАв3/@v, @СумАв3)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумИтог.6" left="88" top="175.9" width="67.5" height="6"><xsl:value-of select="concat(СумИтог/@v, @СумИтог)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумУменьш.6" left="160" top="175.9" width="31.5" height="6"><xsl:value-of select="concat(СумУменьш/@v, @СумУменьш)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодСтр.6" left="176" top="168.4" width="13.5" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="Признак.6" left="192" top="168.4" width="4.5" height="6"><xsl:value-of select="concat(Признак/@v, @Признак)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодНО.6" left="178" top="160.4" width="18" height="6"><xsl:value-of select="concat(КодНО/@v, @КодНО)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодПер.6" left="159" top="168.4" width="9" height="6"><xsl:value-of select="concat(КодПер/@v, @КодПер)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[СумПУ] | $d/Раздел1/СумПУ)[7]">
          <DOCFIELD print="1" code="КБК.7" left="16" top="183.4" width="90" height="6"><xsl:value-of select="concat(КБК/@v, @КБК)"/></DOCFIELD>
          <DOCFIELD print="1" code="ОКТМО.7" left="122" top="183.4" width="49.5" height="6"><xsl:value-of select="concat(ОКТМО/@v, @ОКТМО)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв1.7" left="16" top="191.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв1/@v, @СумАв1)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв2.7" left="88" top="191.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв2/@v, @СумАв2)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв3.7" left="16" top="198.9" width="67.5" height="6"><xsl:value-of select="concat(СумАв3/@v, @СумАв3)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумИтог.7" left="88" top="198.9" width="67.5" height="6"><xsl:value-of select="concat(СумИтог/@v, @СумИтог)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумУменьш.7" left="160" top="198.9" width="31.5" height="6"><xsl:value-of select="concat(СумУменьш/@v, @СумУменьш)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодСтр.7" left="176" top="191.4" width="13.5" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="Признак.7" left="192" top="191.4" width="4.5" height="6"><xsl:value-of select="concat(Признак/@v, @Признак)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодНО.7" left="178" top="183.4" width="18" height="6"><xsl:value-of select="concat(КодНО/@v, @КодНО)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодПер.7" left="159" top="191.4" width="9" height="6"><xsl:value-of select="concat(КодПер/@v, @КодПер)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[СумПУ] | $d/Раздел1/СумПУ)[8]">
          <DOCFIELD print="1" code="КБК.8" left="16" top="206.4" width="90" height="6"><xsl:value-of select="concat(КБК/@v, @КБК)"/></DOCFIELD>
          <DOCFIELD print="1" code="ОКТМО.8" left="122" top="206.4" width="49.5" height="6"><xsl:value-of select="concat(ОКТМО/@v, @ОКТМО)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв1.8" left="16" top="214.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв1/@v, @СумАв1)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв2.8" left="88" top="214.4" width="67.5" height="6"><xsl:value-of select="concat(СумАв2/@v, @СумАв2)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумАв3.8" left="16" top="221.9" width="67.5" height="6"><xsl:value-of select="concat(СумАв3/@v, @СумАв3)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумИтог.8" left="88" top="221.9" width="67.5" height="6"><xsl:value-of select="concat(СумИтог/@v, @СумИтог)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумУменьш.8" left="160" top="221.9" width="31.5" height="6"><xsl:value-of select="concat(СумУменьш/@v, @СумУменьш)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодСтр.8" left="176" top="214.4" width="13.5" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="Признак.8" left="192" top="214.4" width="4.5" height="6"><xsl:value-of select="concat(Признак/@v, @Признак)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодНО.8" left="178" top="206.4" width="18" height="6"><xsl:value-of select="concat(КодНО/@v, @КодНО)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодПер.8" left="159" top="214.4" width="9" height="6"><xsl:value-of select="concat(КодПер/@v, @КодПер)"/></DOCFIELD>
        </xsl:for-each>
      </SHEET>
      <SHEET code="11590031" pageNumber="3" width="210" height="297">
        <DOCFIELD print="1" code="ИНН" left="102" top="10" width="54" height="6"><xsl:value-of select="$ИНН"/></DOCFIELD>
        <DOCFIELD print="1" code="КПП" left="102" top="18" width="40.5" height="6"><xsl:value-of select="$КПП"/></DOCFIELD>
        <DOCFIELD print="1" code="Стр" left="160" top="18" width="13.5" height="6"><xsl:value-of select="'003'"/></DOCFIELD>
        <DOCFIELD print="1" code="ИдФайлВерт" left="3" top="60" width="4" height="160"><xsl:value-of select="$ИдФайл"/></DOCFIELD>
        <DOCFIELD print="1" code="КодВидИм" left="45" top="45" width="27" height="6"><xsl:value-of select="concat(($b/КодВидИм/@v)[1], $d/Раздел2/@КодВидИм)"/></DOCFIELD>
        <DOCFIELD print="1" code="ОКТМО2" left="102" top="45" width="49.5" height="6"><xsl:value-of select="concat(($b/ОКТМО/@v)[1], $d/Раздел2/@ОКТМО)"/></DOCFIELD>
        <DOCFIELD print="1" code="СрСтоим" left="12" top="188.5" width="67.5" height="6"><xsl:value-of select="concat(($b/СрСтоим/@v)[1], $d/Раздел2/@СрСтоим)"/></DOCFIELD>
        <DOCFIELD print="1" code="НеОбл" left="108" top="188.5" width="67.5" height="6"><xsl:value-of select="concat(($b/НеОбл/@v)[1], $d/Раздел2/@НеОбл)"/></DOCFIELD>
        <DOCFIELD print="1" code="НалБаза" left="12" top="201.5" width="67.5" height="6"><xsl:value-of select="concat(($b/НалБаза/@v)[1], $d/Раздел2/@НалБаза)"/></DOCFIELD>
        <DOCFIELD print="1" code="КодЛьгот" left="108" top="201.5" width="31.5" height="6"><xsl:value-of select="concat(($b/КодЛьгот/@v)[1], $d/Раздел2/@КодЛьгот)"/></DOCFIELD>
        <DOCFIELD print="1" code="НалСтав" left="12" top="214.5" width="22.5" height="6"><xsl:value-of select="concat(($b/НалСтав/@v)[1], $d/Раздел2/@НалСтав)"/></DOCFIELD>
        <DOCFIELD print="1" code="СумНал" left="108" top="214.5" width="67.5" height="6"><xsl:value-of select="concat(($b/СумНал/@v)[1], $d/Раздел2/@СумНал)"/></DOCFIELD>
        <xsl:for-each select="($b[ОстСтоим] | $d/Раздел2/ОстСтоим)[1]">
          <DOCFIELD print="1" code="КодСтр.1" left="12" top="59" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаД.1" left="26" top="59" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаМ.1" left="36" top="59" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаГ.1" left="46" top="59" width="16" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Стоим.1" left="64" top="59" width="60" height="6"><xsl:value-of select="concat(Стоим/@v, @Стоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="Льгот.1" left="126" top="59" width="60" height="6"><xsl:value-of select="concat(Льгот/@v, @Льгот)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[ОстСтоим] | $d/Раздел2/ОстСтоим)[2]">
          <DOCFIELD print="1" code="КодСтр.2" left="12" top="68.5" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаД.2" left="26" top="68.5" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаМ.2" left="36" top="68.5" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаГ.2" left="46" top="68.5" width="16" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Стоим.2" left="64" top="68.5" width="60" height="6"><xsl:value-of select="concat(Стоим/@v, @Стоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="Льгот.2" left="126" top="68.5" width="60" height="6"><xsl:value-of select="concat(Льгот/@v, @Льгот)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[ОстСтоим] | $d/Раздел2/ОстСтоим)[3]">
          <DOCFIELD print="1" code="КодСтр.3" left="12" top="78" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаД.3" left="26" top="78" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаМ.3" left="36" top="78" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаГ.3" left="46" top="78" width="16" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Стоим.3" left="64" top="78" width="60" height="6"><xsl:value-of select="concat(Стоим/@v, @Стоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="Льгот.3" left="126" top="78" width="60" height="6"><xsl:value-of select="concat(Льгот/@v, @Льгот)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[ОстСтоим] | $d/Раздел2/ОстСтоим)[4]">
          <DOCFIELD print="1" code="КодСтр.4" left="12" top="87.5" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаД.4" left="26" top="87.5" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаМ.4" left="36" top="87.5" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаГ.4" left="46" top="87.5" width="16" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Стоим.4" left="64" top="87.5" width="60" height="6"><xsl:value-of select="concat(Стоим/@v, @Стоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="Льгот.4" left="126" top="87.5" width="60" height="6"><xsl:value-of select="concat(Льгот/@v, @Льгот)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[ОстСтоим] | $d/Раздел2/ОстСтоим)[5]">
          <DOCFIELD print="1" code="КодСтр.5" left="12" top="97" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаД.5" left="26" top="97" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаМ.5" left="36" top="97" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаГ.5" left="46" top="97" width="16" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Стоим.5" left="64" top="97" width="60" height="6"><xsl:value-of select="concat(Стоим/@v, @Стоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="Льгот.5" left="126" top="97" width="60" height="6"><xsl:value-of select="concat(Льгот/@v, @Льгот)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[ОстСтоим] | $d/Раздел2/ОстСтоим)[6]">
          <DOCFIELD print="1" code="КодСтр.6" left="12" top="106.5" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаД.6" left="26" top="106.5" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаМ.6" left="36" top="106.5" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаГ.6" left="46" top="106.5" width="16" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Стоим.6" left="64" top="106.5" width="60" height="6"><xsl:value-of select="concat(Стоим/@v, @Стоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="Льгот.6" left="126" top="106.5" width="60" height="6"><xsl:value-of select="concat(Льгот/@v, @Льгот)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[ОстСтоим] | $d/Раздел2/ОстСтоим)[7]">
          <DOCFIELD print="1" code="КодСтр.7" left="12" top="116" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаД.7" left="26" top="116" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаМ.7" left="36" top="116" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаГ.7" left="46" top="116" width="16" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Стоим.7" left="64" top="116" width="60" height="6"><xsl:value-of select="concat(Стоим/@v, @Стоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="Льгот.7" left="126" top="116" width="60" height="6"><xsl:value-of select="concat(Льгот/@v, @Льгот)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[ОстСтоим] | $d/Раздел2/ОстСтоим)[8]">
          <DOCFIELD print="1" code="КодСтр.8" left="12" top="125.5" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаД.8" left="26" top="125.5" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаМ.8" left="36" top="125.5" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаГ.8" left="46" top="125.5" width="16" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Стоим.8" left="64" top="125.5" width="60" height="6"><xsl:value-of select="concat(Стоим/@v, @Стоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="Льгот.8" left="126" top="125.5" width="60" height="6"><xsl:value-of select="concat(Льгот/@v, @Льгот)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[ОстСтоим] | $d/Раздел2/ОстСтоим)[9]">
          <DOCFIELD print="1" code="КодСтр.9" left="12" top="135" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаД.9" left="26" top="135" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаМ.9" left="36" top="135" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаГ.9" left="46" top="135" width="16" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Стоим.9" left="64" top="135" width="60" height="6"><xsl:value-of select="concat(Стоим/@v, @Стоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="Льгот.9" left="126" top="135" width="60" height="6"><xsl:value-of select="concat(Льгот/@v, @Льгот)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[ОстСтоим] | $d/Раздел2/ОстСтоим)[10]">
          <DOCFIELD print="1" code="КодСтр.10" left="12" top="144.5" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаД.10" left="26" top="144.5" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаМ.10" left="36" top="144.5" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаГ.10" left="46" top="144.5" width="16" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Стоим.10" left="64" top="144.5" width="60" height="6"><xsl:value-of select="concat(Стоим/@v, @Стоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="Льгот.10" left="126" top="144.5" width="60" height="6"><xsl:value-of select="concat(Льгот/@v, @Льгот)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[ОстСтоим] | $d/Раздел2/ОстСтоим)[11]">
          <DOCFIELD print="1" code="КодСтр.11" left="12" top="154" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаД.11" left="26" top="154" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаМ.11" left="36" top="154" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаГ.11" left="46" top="154" width="16" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Стоим.11" left="64" top="154" width="60" height="6"><xsl:value-of select="concat(Стоим/@v, @Стоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="Льгот.11" left="126" top="154" width="60" height="6"><xsl:value-of select="concat(Льгот/@v, @Льгот)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[ОстСтоим] | $d/Раздел2/ОстСтоим)[12]">
          <DOCFIELD print="1" code="КодСтр.12" left="12" top="163.5" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаД.12" left="26" top="163.5" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаМ.12" left="36" top="163.5" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаГ.12" left="46" top="163.5" width="16" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Стоим.12" left="64" top="163.5" width="60" height="6"><xsl:value-of select="concat(Стоим/@v, @Стоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="Льгот.12" left="126" top="163.5" width="60" height="6"><xsl:value-of select="concat(Льгот/@v, @Льгот)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[ОстСтоим] | $d/Раздел2/ОстСтоим)[13]">
          <DOCFIELD print="1" code="КодСтр.13" left="12" top="173" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаД.13" left="26" top="173" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаМ.13" left="36" top="173" width="8" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаГ.13" left="46" top="173" width="16" height="6"><xsl:value-of select="substring(concat(Дата/@v, @Дата), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Стоим.13" left="64" top="173" width="60" height="6"><xsl:value-of select="concat(Стоим/@v, @Стоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="Льгот.13" left="126" top="173" width="60" height="6"><xsl:value-of select="concat(Льгот/@v, @Льгот)"/></DOCFIELD>
        </xsl:for-each>
      </SHEET>
      <SHEET code="11590041" pageNumber="4" width="210" height="297">
        <DOCFIELD print="1" code="ИНН" left="102" top="10" width="54" height="6"><xsl:value-of select="$ИНН"/></DOCFIELD>
        <DOCFIELD print="1" code="КПП" left="102" top="18" width="40.5" height="6"><xsl:value-of select="$КПП"/></DOCFIELD>
        <DOCFIELD print="1" code="Стр" left="160" top="18" width="13.5" height="6"><xsl:value-of select="'004'"/></DOCFIELD>
        <DOCFIELD print="1" code="ИдФайлВерт" left="3" top="60" width="4" height="160"><xsl:value-of select="$ИдФайл"/></DOCFIELD>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[1]">
          <DOCFIELD print="1" code="ЛьгКодСтр.1" left="10" top="47" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.1" left="23.5" top="47" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.1" left="53" top="47" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.1" left="66.5" top="47" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.1" left="76" top="47" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.1" left="85.5" top="47" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.1" left="103" top="47" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.1" left="153" top="47" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.1" left="163" top="47" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.1" left="173" top="47" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.1" left="23.5" top="53.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[2]">
          <DOCFIELD print="1" code="ЛьгКодСтр.2" left="10" top="59" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.2" left="23.5" top="59" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.2" left="53" top="59" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.2" left="66.5" top="59" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.2" left="76" top="59" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.2" left="85.5" top="59" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.2" left="103" top="59" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.2" left="153" top="59" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.2" left="163" top="59" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.2" left="173" top="59" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.2" left="23.5" top="65.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[3]">
          <DOCFIELD print="1" code="ЛьгКодСтр.3" left="10" top="71" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.3" left="23.5" top="71" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.3" left="53" top="71" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.3" left="66.5" top="71" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.3" left="76" top="71" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.3" left="85.5" top="71" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.3" left="103" top="71" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.3" left="153" top="71" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.3" left="163" top="71" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.3" left="173" top="71" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.3" left="23.5" top="77.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[4]">
          <DOCFIELD print="1" code="ЛьгКодСтр.4" left="10" top="83" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.4" left="23.5" top="83" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.4" left="53" top="83" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.4" left="66.5" top="83" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.4" left="76" top="83" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.4" left="85.5" top="83" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.4" left="103" top="83" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.4" left="153" top="83" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.4" left="163" top="83" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.4" left="173" top="83" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.4" left="23.5" top="89.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[5]">
          <DOCFIELD print="1" code="ЛьгКодСтр.5" left="10" top="95" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.5" left="23.5" top="95" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.5" left="53" top="95" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.5" left="66.5" top="95" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.5" left="76" top="95" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.5" left="85.5" top="95" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.5" left="103" top="95" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.5" left="153" top="95" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.5" left="163" top="95" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.5" left="173" top="95" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.5" left="23.5" top="101.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[6]">
          <DOCFIELD print="1" code="ЛьгКодСтр.6" left="10" top="107" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.6" left="23.5" top="107" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.6" left="53" top="107" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.6" left="66.5" top="107" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.6" left="76" top="107" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.6" left="85.5" top="107" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.6" left="103" top="107" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.6" left="153" top="107" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.6" left="163" top="107" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.6" left="173" top="107" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.6" left="23.5" top="113.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[7]">
          <DOCFIELD print="1" code="ЛьгКодСтр.7" left="10" top="119" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.7" left="23.5" top="119" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.7" left="53" top="119" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.7" left="66.5" top="119" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.7" left="76" top="119" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.7" left="85.5" top="119" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.7" left="103" top="119" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.7" left="153" top="119" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.7" left="163" top="119" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.7" left="173" top="119" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.7" left="23.5" top="125.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[8]">
          <DOCFIELD print="1" code="ЛьгКодСтр.8" left="10" top="131" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.8" left="23.5" top="131" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.8" left="53" top="131" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.8" left="66.5" top="131" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.8" left="76" top="131" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.8" left="85.5" top="131" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.8" left="103" top="131" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.8" left="153" top="131" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.8" left="163" top="131" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.8" left="173" top="131" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.8" left="23.5" top="137.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[9]">
          <DOCFIELD print="1" code="ЛьгКодСтр.9" left="10" top="143" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.9" left="23.5" top="143" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.9" left="53" top="143" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.9" left="66.5" top="143" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.9" left="76" top="143" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.9" left="85.5" top="143" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.9" left="103" top="143" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.9" left="153" top="143" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.9" left="163" top="143" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.9" left="173" top="143" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.9" left="23.5" top="149.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[10]">
          <DOCFIELD print="1" code="ЛьгКодСтр.10" left="10" top="155" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.10" left="23.5" top="155" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.10" left="53" top="155" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.10" left="66.5" top="155" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.10" left="76" top="155" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.10" left="85.5" top="155" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.10" left="103" top="155" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.10" left="153" top="155" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.10" left="163" top="155" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.10" left="173" top="155" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.10" left="23.5" top="161.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[11]">
          <DOCFIELD print="1" code="ЛьгКодСтр.11" left="10" top="167" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.11" left="23.5" top="167" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.11" left="53" top="167" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.11" left="66.5" top="167" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.11" left="76" top="167" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.11" left="85.5" top="167" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.11" left="103" top="167" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.11" left="153" top="167" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.11" left="163" top="167" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.11" left="173" top="167" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.11" left="23.5" top="173.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[12]">
          <DOCFIELD print="1" code="ЛьгКодСтр.12" left="10" top="179" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.12" left="23.5" top="179" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.12" left="53" top="179" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.12" left="66.5" top="179" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.12" left="76" top="179" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.12" left="85.5" top="179" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.12" left="103" top="179" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.12" left="153" top="179" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.12" left="163" top="179" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.12" left="173" top="179" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.12" left="23.5" top="185.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[13]">
          <DOCFIELD print="1" code="ЛьгКодСтр.13" left="10" top="191" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.13" left="23.5" top="191" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.13" left="53" top="191" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.13" left="66.5" top="191" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.13" left="76" top="191" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.13" left="85.5" top="191" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.13" left="103" top="191" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.13" left="153" top="191" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.13" left="163" top="191" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.13" left="173" top="191" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.13" left="23.5" top="197.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[14]">
          <DOCFIELD print="1" code="ЛьгКодСтр.14" left="10" top="203" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.14" left="23.5" top="203" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.14" left="53" top="203" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.14" left="66.5" top="203" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.14" left="76" top="203" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.14" left="85.5" top="203" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.14" left="103" top="203" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.14" left="153" top="203" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.14" left="163" top="203" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.14" left="173" top="203" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.14" left="23.5" top="209.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
        <xsl:for-each select="($b[Льгота] | $d/Раздел3/Льгота)[15]">
          <DOCFIELD print="1" code="ЛьгКодСтр.15" left="10" top="215" width="12" height="6"><xsl:value-of select="concat(КодСтр/@v, @КодСтр)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгКод.15" left="23.5" top="215" width="28" height="6"><xsl:value-of select="concat(Код/@v, @Код)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСтатья.15" left="53" top="215" width="12" height="6"><xsl:value-of select="concat(Статья/@v, @Статья)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПункт.15" left="66.5" top="215" width="8" height="6"><xsl:value-of select="concat(Пункт/@v, @Пункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгПодпункт.15" left="76" top="215" width="8" height="6"><xsl:value-of select="concat(Подпункт/@v, @Подпункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДоля.15" left="85.5" top="215" width="16" height="6"><xsl:value-of select="concat(Доля/@v, @Доля)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгСумма.15" left="103" top="215" width="48" height="6"><xsl:value-of select="concat(Сумма/@v, @Сумма)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаД.15" left="153" top="215" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаМ.15" left="163" top="215" width="8" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгДатаГ.15" left="173" top="215" width="16" height="6"><xsl:value-of select="substring(concat(ДатаНач/@v, @ДатаНач), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ЛьгНаим.15" left="23.5" top="221.3" width="174.5" height="5"><xsl:value-of select="concat(Наим/@v, @Наим)"/></DOCFIELD>
        </xsl:for-each>
      </SHEET>
      <xsl:for-each select="$records">
        <xsl:variable name="Стр" select="format-number(4 + position(), '000')"/>
        <SHEET code="11590051" pageNumber="{4 + position()}" width="210" height="297">
          <DOCFIELD print="1" code="ИНН" left="102" top="10" width="54" height="6"><xsl:value-of select="$ИНН"/></DOCFIELD>
          <DOCFIELD print="1" code="КПП" left="102" top="18" width="40.5" height="6"><xsl:value-of select="$КПП"/></DOCFIELD>
          <DOCFIELD print="1" code="Стр" left="160" top="18" width="13.5" height="6"><xsl:value-of select="$Стр"/></DOCFIELD>
          <DOCFIELD print="1" code="ИдФайлВерт" left="3" top="60" width="4" height="160"><xsl:value-of select="$ИдФайл"/></DOCFIELD>
          <DOCFIELD print="1" code="НомПП" left="12" top="47" width="13.5" height="6"><xsl:value-of select="concat(НомПП/@v, @НомПП)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодВидИм" left="34" top="47" width="27" height="6"><xsl:value-of select="concat(КодВидИм/@v, @КодВидИм)"/></DOCFIELD>
          <DOCFIELD print="1" code="ОКТМО" left="66" top="47" width="49.5" height="6"><xsl:value-of select="concat(ОКТМО/@v, @ОКТМО)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодПрава" left="122" top="47" width="9" height="6"><xsl:value-of select="concat(КодПрава/@v, @КодПрава)"/></DOCFIELD>
          <DOCFIELD print="1" code="Этажн" left="140" top="47" width="13.5" height="6"><xsl:value-of select="concat(Этажн/@v, @Этажн)"/></DOCFIELD>
          <DOCFIELD print="1" code="ГодПостр" left="160" top="47" width="18" height="6"><xsl:value-of select="concat(ГодПостр/@v, @ГодПостр)"/></DOCFIELD>
          <DOCFIELD print="1" code="КадНом" left="12" top="56" width="112.5" height="6"><xsl:value-of select="concat(КадНом/@v, @КадНом)"/></DOCFIELD>
          <DOCFIELD print="1" code="Площадь" left="130" top="56" width="54" height="6"><xsl:value-of select="concat(Площадь/@v, @Площадь)"/></DOCFIELD>
          <DOCFIELD print="1" code="КадНомПом" left="12" top="65" width="112.5" height="6"><xsl:value-of select="concat(КадНомПом/@v, @КадНомПом)"/></DOCFIELD>
          <DOCFIELD print="1" code="ИнвНом" left="130" top="65" width="67.5" height="6"><xsl:value-of select="concat(ИнвНом/@v, @ИнвНом)"/></DOCFIELD>
          <DOCFIELD print="1" code="Индекс" left="12" top="79" width="27" height="6"><xsl:value-of select="concat(Индекс/@v, @Индекс)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодРегион" left="42" top="79" width="9" height="6"><xsl:value-of select="concat(КодРегион/@v, @КодРегион)"/></DOCFIELD>
          <DOCFIELD print="1" code="Район" left="55" top="79" width="135" height="6"><xsl:value-of select="concat(Район/@v, @Район)"/></DOCFIELD>
          <DOCFIELD print="1" code="Город" left="12" top="88" width="135" height="6"><xsl:value-of select="concat(Город/@v, @Город)"/></DOCFIELD>
          <DOCFIELD print="1" code="НаселПункт" left="12" top="97" width="135" height="6"><xsl:value-of select="concat(НаселПункт/@v, @НаселПункт)"/></DOCFIELD>
          <DOCFIELD print="1" code="Улица" left="12" top="106" width="135" height="6"><xsl:value-of select="concat(Улица/@v, @Улица)"/></DOCFIELD>
          <DOCFIELD print="1" code="Дом" left="154" top="88" width="36" height="6"><xsl:value-of select="concat(Дом/@v, @Дом)"/></DOCFIELD>
          <DOCFIELD print="1" code="Корпус" left="154" top="97" width="36" height="6"><xsl:value-of select="concat(Корпус/@v, @Корпус)"/></DOCFIELD>
          <DOCFIELD print="1" code="Кварт" left="154" top="106" width="36" height="6"><xsl:value-of select="concat(Кварт/@v, @Кварт)"/></DOCFIELD>
          <DOCFIELD print="1" code="НаимОбъект" left="12" top="117" width="186" height="12"><xsl:value-of select="concat(НаимОбъект/@v, @НаимОбъект)"/></DOCFIELD>
          <DOCFIELD print="1" code="Описание" left="12" top="134" width="186" height="14"><xsl:value-of select="concat(Описание/@v, @Описание)"/></DOCFIELD>
          <DOCFIELD print="1" code="КадСтоим" left="12" top="154" width="67.5" height="6"><xsl:value-of select="concat(КадСтоим/@v, @КадСтоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="НеОблСтоим" left="100" top="154" width="67.5" height="6"><xsl:value-of select="concat(НеОблСтоим/@v, @НеОблСтоим)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДоляЧисл" left="12" top="163" width="27" height="6"><xsl:value-of select="concat(ДоляЧисл/@v, @ДоляЧисл)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДоляЗнам" left="50" top="163" width="27" height="6"><xsl:value-of select="concat(ДоляЗнам/@v, @ДоляЗнам)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодЛьгот" left="100" top="163" width="31.5" height="6"><xsl:value-of select="concat(КодЛьгот/@v, @КодЛьгот)"/></DOCFIELD>
          <DOCFIELD print="1" code="ОснЛьгот" left="140" top="163" width="54" height="6"><xsl:value-of select="concat(ОснЛьгот/@v, @ОснЛьгот)"/></DOCFIELD>
          <DOCFIELD print="1" code="НалСтав" left="12" top="172" width="22.5" height="6"><xsl:value-of select="concat(НалСтав/@v, @НалСтав)"/></DOCFIELD>
          <DOCFIELD print="1" code="Коэф" left="42" top="172" width="27" height="6"><xsl:value-of select="concat(Коэф/@v, @Коэф)"/></DOCFIELD>
          <DOCFIELD print="1" code="ПерВлад" left="80" top="172" width="9" height="6"><xsl:value-of select="concat(ПерВлад/@v, @ПерВлад)"/></DOCFIELD>
          <DOCFIELD print="1" code="МесЛьгот" left="174" top="172" width="9" height="6"><xsl:value-of select="concat(МесЛьгот/@v, @МесЛьгот)"/></DOCFIELD>
          <DOCFIELD print="1" code="КодПрекр" left="174" top="181" width="9" height="6"><xsl:value-of select="concat(КодПрекр/@v, @КодПрекр)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумНал" left="100" top="172" width="67.5" height="6"><xsl:value-of select="concat(СумНал/@v, @СумНал)"/></DOCFIELD>
          <DOCFIELD print="1" code="СумЛьгот" left="100" top="181" width="67.5" height="6"><xsl:value-of select="concat(СумЛьгот/@v, @СумЛьгот)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаПравД" left="12" top="181" width="9" height="6"><xsl:value-of select="substring(concat(ДатаПрав/@v, @ДатаПрав), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаПравМ" left="23" top="181" width="9" height="6"><xsl:value-of select="substring(concat(ДатаПрав/@v, @ДатаПрав), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаПравГ" left="34" top="181" width="18" height="6"><xsl:value-of select="substring(concat(ДатаПрав/@v, @ДатаПрав), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаПрекрД" left="55" top="181" width="9" height="6"><xsl:value-of select="substring(concat(ДатаПрекр/@v, @ДатаПрекр), 1, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаПрекрМ" left="66" top="181" width="9" height="6"><xsl:value-of select="substring(concat(ДатаПрекр/@v, @ДатаПрекр), 3, 2)"/></DOCFIELD>
          <DOCFIELD print="1" code="ДатаПрекрГ" left="77" top="181" width="18" height="6"><xsl:value-of select="substring(concat(ДатаПрекр/@v, @ДатаПрекр), 5, 4)"/></DOCFIELD>
          <DOCFIELD print="1" code="Правоуст" left="12" top="190" width="186" height="10"><xsl:value-of select="concat(Правоуст/@v, @Правоуст)"/></DOCFIELD>
          <DOCFIELD print="1" code="Примеч" left="12" top="205" width="186" height="20"><xsl:value-of select="concat(Примеч/@v, @Примеч)"/></DOCFIELD>
        </SHEET>
      </xsl:for-each>
    </DOCUMENT>
  </xsl:template>
</xsl:stylesheet>

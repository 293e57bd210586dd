<?xml version="1.0" encoding="UTF-8"?>
<!-- Data check of the demonstration form KND 1151001 (format 5.01000). Reads the 23XML of
     format-2/3 data or format-5 XML and writes a report: one Error element for each
     missing required value or value of the wrong form. A report without Error elements
     means the data has no errors. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>

  <xsl:variable name="b" select="/File/Fragm[2]/Block"/>
  <xsl:variable name="d" select="/child::Файл/Документ"/>

  <xsl:template match="/">
    <Протокол КНД="1151001" ВерсФорм="5.01000">
      <xsl:call-template name="digits">
        <xsl:with-param name="code" select="'ИННЮЛ'"/>
        <xsl:with-param name="title" select="'ИНН организации'"/>
        <xsl:with-param name="value" select="concat(($b/ИННЮЛ/@v)[1], $d/СвНП/НПЮЛ/@ИННЮЛ)"/>
        <xsl:with-param name="count" select="10"/>
      </xsl:call-template>
      <xsl:call-template name="digits">
        <xsl:with-param name="code" select="'КПП'"/>
        <xsl:with-param name="title" select="'КПП'"/>
        <xsl:with-param name="value" select="concat(($b/КПП/@v)[1], $d/СвНП/НПЮЛ/@КПП)"/>
        <xsl:with-param name="count" select="9"/>
      </xsl:call-template>
      <xsl:call-template name="text">
        <xsl:with-param name="code" select="'НаимОрг'"/>
        <xsl:with-param name="title" select="'Наименование организации'"/>
        <xsl:with-param name="value" select="concat(($b/НаимОрг/@v)[1], $d/СвНП/НПЮЛ/@НаимОрг)"/>
        <xsl:with-param name="max" select="108"/>
      </xsl:call-template>
      <xsl:call-template name="digits">
        <xsl:with-param name="code" select="'ОтчетГод'"/>
        <xsl:with-param name="title" select="'Отчётный год'"/>
        <xsl:with-param name="value" select="concat(($b/ОтчетГод/@v)[1], $d/@ОтчетГод)"/>
        <xsl:with-param name="count" select="4"/>
      </xsl:call-template>
      <xsl:call-template name="digits">
        <xsl:with-param name="code" select="'КодНО'"/>
        <xsl:with-param name="title" select="'Код налогового органа'"/>
        <xsl:with-param name="value" select="concat(($b/КодНО/@v)[1], $d/@КодНО)"/>
        <xsl:with-param name="count" select="4"/>
      </xsl:call-template>
      <xsl:call-template name="date">
        <xsl:with-param name="value" select="concat(($b/ДатаДок/@v)[1], $d/@ДатаДок)"/>
      </xsl:call-template>
      <xsl:variable name="sign" select="concat(($b/ПрПодп/@v)[1], $d/Подписант/@ПрПодп)"/>
      <xsl:if test="$sign != '1' and $sign != '2'">
        <Error code="ПрПодп">Признак подписанта (ПрПодп) должен быть 1 или 2<xsl:call-template name="given"><xsl:with-param name="value" select="$sign"/></xsl:call-template></Error>
      </xsl:if>
      <xsl:call-template name="text">
        <xsl:with-param name="code" select="'Фамилия'"/>
        <xsl:with-param name="title" select="'Фамилия подписанта'"/>
        <xsl:with-param name="value" select="concat(($b/Фамилия/@v)[1], $d/Подписант/ФИО/@Фамилия)"/>
        <xsl:with-param name="max" select="20"/>
      </xsl:call-template>
      <xsl:call-template name="text">
        <xsl:with-param name="code" select="'Имя'"/>
        <xsl:with-param name="title" select="'Имя подписанта'"/>
        <xsl:with-param name="value" select="concat(($b/Имя/@v)[1], $d/Подписант/ФИО/@Имя)"/>
        <xsl:with-param name="max" select="20"/>
      </xsl:call-template>
      <xsl:variable name="oktmo" select="concat(($b/ОКТМО/@v)[1], $d/Раздел1/@ОКТМО)"/>
      <xsl:if test="not((string-length($oktmo) = 8 or string-length($oktmo) = 11) and translate($oktmo, '0123456789', '') = '')">
        <Error code="ОКТМО">Код по ОКТМО должен состоять из 8 или 11 цифр<xsl:call-template name="given"><xsl:with-param name="value" select="$oktmo"/></xsl:call-template></Error>
      </xsl:if>
      <xsl:call-template name="digits">
        <xsl:with-param name="code" select="'КБК'"/>
        <xsl:with-param name="title" select="'Код бюджетной классификации'"/>
        <xsl:with-param name="value" select="concat(($b/КБК/@v)[1], $d/Раздел1/@КБК)"/>
        <xsl:with-param name="count" select="20"/>
      </xsl:call-template>
      <xsl:call-template name="sum">
        <xsl:with-param name="code" select="'СумИсч'"/>
        <xsl:with-param name="title" select="'Сумма налога исчисленная'"/>
        <xsl:with-param name="value" select="concat(($b/СумИсч/@v)[1], $d/Раздел1/@СумИсч)"/>
      </xsl:call-template>
      <xsl:call-template name="sum">
        <xsl:with-param name="code" select="'СумУпл'"/>
        <xsl:with-param name="title" select="'Сумма налога уплаченная'"/>
        <xsl:with-param name="value" select="concat(($b/СумУпл/@v)[1], $d/Раздел1/@СумУпл)"/>
      </xsl:call-template>
    </Протокол>
  </xsl:template>

  <xsl:template name="given">
    <xsl:param name="value"/>
    <xsl:choose>
      <xsl:when test="$value = ''"> (значение не указано)</xsl:when>
      <xsl:otherwise> (указано «<xsl:value-of select="$value"/>»)</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A required value of exactly `count` decimal digits. -->
  <xsl:template name="digits">
    <xsl:param name="code"/>
    <xsl:param name="title"/>
    <xsl:param name="value"/>
    <xsl:param name="count"/>
    <xsl:choose>
      <xsl:when test="$value = ''">
        <Error code="{$code}">Не заполнено обязательное поле «<xsl:value-of select="$title"/>» (<xsl:value-of select="$code"/>)</Error>
      </xsl:when>
      <xsl:when test="string-length($value) != $count or translate($value, '0123456789', '') != ''">
        <Error code="{$code}">Поле «<xsl:value-of select="$title"/>» (<xsl:value-of select="$code"/>) должно состоять из <xsl:value-of select="$count"/> цифр<xsl:call-template name="given"><xsl:with-param name="value" select="$value"/></xsl:call-template></Error>
      </xsl:when>
    </xsl:choose>
  </xsl:template>

  <!-- A required text of at most `max` characters. -->
  <xsl:template name="text">
    <xsl:param name="code"/>
    <xsl:param name="title"/>
    <xsl:param name="value"/>
    <xsl:param name="max"/>
    <xsl:choose>
      <xsl:when test="normalize-space($value) = ''">
        <Error code="{$code}">Не заполнено обязательное поле «<xsl:value-of select="$title"/>» (<xsl:value-of select="$code"/>)</Error>
      </xsl:when>
      <xsl:when test="string-length($value) &gt; $max">
        <Error code="{$code}">Поле «<xsl:value-of select="$title"/>» (<xsl:value-of select="$code"/>) длиннее <xsl:value-of select="$max"/> символов</Error>
      </xsl:when>
    </xsl:choose>
  </xsl:template>

  <!-- A required date ДД.ММ.ГГГГ. -->
  <xsl:template name="date">
    <xsl:param name="value"/>
    <xsl:variable name="day" select="substring($value, 1, 2)"/>
    <xsl:variable name="month" select="substring($value, 4, 2)"/>
    <xsl:choose>
      <xsl:when test="$value = ''">
        <Error code="ДатаДок">Не заполнено обязательное поле «Дата документа» (ДатаДок)</Error>
      </xsl:when>
      <xsl:when test="string-length($value) != 10 or substring($value, 3, 1) != '.' or substring($value, 6, 1) != '.'
                      or translate(concat($day, $month, substring($value, 7, 4)), '0123456789', '') != ''
                      or $day &lt; 1 or $day &gt; 31 or $month &lt; 1 or $month &gt; 12">
        <Error code="ДатаДок">Дата документа (ДатаДок) должна иметь вид ДД.ММ.ГГГГ<xsl:call-template name="given"><xsl:with-param name="value" select="$value"/></xsl:call-template></Error>
      </xsl:when>
    </xsl:choose>
  </xsl:template>

  <!-- A required sum in whole roubles, at most 15 digits. -->
  <xsl:template name="sum">
    <xsl:param name="code"/>
    <xsl:param name="title"/>
    <xsl:param name="value"/>
    <xsl:choose>
      <xsl:when test="$value = ''">
        <Error code="{$code}">Не заполнено обязательное поле «<xsl:value-of select="$title"/>» (<xsl:value-of select="$code"/>)</Error>
      </xsl:when>
      <xsl:when test="string-length($value) &gt; 15 or translate($value, '0123456789', '') != ''">
        <Error code="{$code}">Поле «<xsl:value-of select="$title"/>» (<xsl:value-of select="$code"/>) должно быть целым числом рублей не длиннее 15 цифр<xsl:call-template name="given"><xsl:with-param name="value" select="$value"/></xsl:call-template></Error>
      </xsl:when>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>

/*
 * Turns an event code and object number into the Russian words shown for them. Both lookups go
 * through one table: the code is reduced to its low seven bits, its position in the table is
 * found, and that position gives either the description or the kind that decides how the object is
 * named. The only outside state is GraphArch's MeterKod, which replaces three descriptions, and
 * IBByNumber with IBSerials, which shape the unit names, so these must be set before the calls.
 */
#include "service/reports/EvTexts.h"

#include "service/reports/GraphArch_State.h"

namespace Tables {

// Positions matter as well as codes: FindEvDescription tests indices 27, 28 and 35, so inserting
// or moving a row above them means changing those numbers too. Codes stay below 128, since the
// search compares against a value reduced to 0..127.
const std::array<TEvDescription, EvDescriptionCount> EvDescriptions = {{
    {122, 1, QStringLiteral("Сбой питания")},
    {10, 2, QStringLiteral("Функциональный отказ")},
    {96, 2, QStringLiteral("t1-t2<минимума")},
    {87, 2, QStringLiteral("Расход G1<минимума")},
    {85, 2, QStringLiteral("Расход G1>максимума")},
    {84, 2, QStringLiteral("Расход G2<минимума")},
    {82, 2, QStringLiteral("Расход G2>максимума")},
    {11, 3, QStringLiteral("Останов счёта")},
    {12, 2, QStringLiteral("Расход G3<минимума")},
    {55, 2, QStringLiteral("Расход G3>максимума")},
    {94, 2, QStringLiteral("t1-t2>максимума")},
    {93, 2, QStringLiteral("t1<минимума")},
    {90, 2, QStringLiteral("t2<минимума")},
    {81, 2, QStringLiteral("t3<минимума")},
    {73, 2, QStringLiteral("t4<минимума")},
    {91, 2, QStringLiteral("t1>максимума")},
    {88, 2, QStringLiteral("t2>максимума")},
    {79, 2, QStringLiteral("t3>максимума")},
    {71, 2, QStringLiteral("t4>максимума")},
    {105, 2, QStringLiteral("P1<минимума")},
    {101, 2, QStringLiteral("P2<минимума")},
    {97, 2, QStringLiteral("P3<минимума")},
    {108, 2, QStringLiteral("P1>максимума")},
    {104, 2, QStringLiteral("P2>максимума")},
    {100, 2, QStringLiteral("P3>максимума")},
    {106, 2, QStringLiteral("Тепловая мощность W<0")},
    {114, 4, QStringLiteral("Сбой связи с ЛУФ")},
    {68, 4, QStringLiteral("Неисправность катушки")},
    {67, 4, QStringLiteral("Перегрузка канала расхода")},
    {120, 4, QStringLiteral("Неисправность цепи термопреобр.")},
    {13, 4, QStringLiteral("Неисправность канала t1")},
    {14, 4, QStringLiteral("Неисправность канала t2")},
    {15, 4, QStringLiteral("Неисправность канала t3")},
    {118, 4, QStringLiteral("Неисправность канала P1")},
    {117, 4, QStringLiteral("Неисправность канала P2")},
    {16, 4, QStringLiteral("Пустая труба")},
    {17, 4, QStringLiteral("Перекос тока катушки первичного преобр.")},
    {102, 1, QStringLiteral("Обнуление интеграторов за час")},
    {103, 6, QStringLiteral("Количество событий за сутки > максимума")},
    {56, 2, QStringLiteral("Режим \"Зима\"")},
    {57, 2, QStringLiteral("Режим \"Лето1\"")},
    {58, 2, QStringLiteral("Режим \"Лето2\"")},
    {59, 2, QStringLiteral("Режим \"Лето3\"")},
    {60, 2, QStringLiteral("Режим \"Нет потока\"")},
    {61, 2, QStringLiteral("Режим \"Нештатный\"")},
    {18, 4, QStringLiteral("Испорчены параметры ЛУФ")},
    {19, 1, QStringLiteral("Испорчены параметры вычислителя")},
    {99, 1, QStringLiteral("Смена даты/времени")},
    {20, 1, QStringLiteral("Снижение напряжения батареи RTC")},
    {125, 1, QStringLiteral("Сбой записи в RTC")},
    {124, 1, QStringLiteral("Сбой чтения RTC")},
    {21, 1, QStringLiteral("Запись в архив")},
    {98, 1, QStringLiteral("Перезапуск программы")},
}};

int EvDescriptionIndex(int code)
{
    // Drops bit 7 and also copes with a byte that arrived sign-extended, because % keeps the sign
    // in C++: 250 gives 122, and -6 gives -6, then 122.
    const int c = ((code % 128) + 128) % 128;
    for (int i = 0; i < EvDescriptionCount; ++i)
        if (EvDescriptions[i].Code == c)
            return i;
    return -1;
}

} // namespace Tables

namespace GraphArch {

QString FindEvDescription(int code)
{
    const int i = Tables::EvDescriptionIndex(code);
    if (i < 0)
        return {};
    // The replacements go by table position, not by code: 27 is code 68, 28 is code 67 and 35 is
    // code 16.
    if (MeterKod == QLatin1String("P")) {
        if (i == 27)
            return QStringLiteral("Неисправность САГ");
        if (i == 28)
            return QStringLiteral("Помеха САГ");
        if (i == 35)
            return QStringLiteral("Ошибка среды");
    }
    return Tables::EvDescriptions[i].Text;
}

QString EvComments(int code, int object, bool noPrefix)
{
    const int i = Tables::EvDescriptionIndex(code);
    if (i < 0)
        return {};
    switch (Tables::EvDescriptions[i].Kind) {
    // Objects count from 0 and names from 1, so object 0 reads ТК1.
    case 2:
        return QStringLiteral("ТК") + QString::number(object + 1);
    case 3:
    case 6:
        // Only 0..3 name a ТК here; 255 stands for the operator, and other numbers give an empty
        // name.
        if (object >= 0 && object <= 3)
            return QStringLiteral("ТК") + QString::number(object + 1);
        if (object == 255)
            return QStringLiteral("Оператор");
        return {};
    // The braces keep t local to this case; without them the jump to default would cross its
    // initialization and not compile.
    case 4: {
        QString t = noPrefix ? QString() : QStringLiteral("ЛУФ");
        // Eight serials are known; a higher object is named by its number.
        if (IBByNumber || object < 0 || object >= int(IBSerials.size()))
            return t + QString::number(object);
        // With the prefix, object 2 gives ЛУФ(serial), cut to eight characters; noPrefix leaves
        // just the parentheses.
        return t + QLatin1Char('(') + IBSerials[std::size_t(object)].left(8) + QLatin1Char(')');
    }
    // Kind 1 events end here: they have no object to name.
    default:
        return {};
    }
}

} // namespace GraphArch

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>BookOpener</name>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>The book&apos;s file no longer exists:
%1</source>
        <translation>Файл книги больше не существует:
%1</translation>
    </message>
    <message>
        <source>No application could open the book&apos;s file:
%1</source>
        <translation>Не нашлось программы, которая открыла бы файл книги:
%1</translation>
    </message>
    <message>
        <source>The book cannot be taken from its archive:
%1
%2</source>
        <translation>Книгу не удаётся извлечь из архива:
%1
%2</translation>
    </message>
</context>
<context>
    <name>FailureText</name>
    <message>
        <source>Unable to insert an item</source>
        <translation>Не удаётся добавить элемент</translation>
    </message>
    <message>
        <source>Cannot make a collation key</source>
        <translation>Не удаётся построить ключ сортировки</translation>
    </message>
    <message>
        <source>Cannot watch for the end of the session</source>
        <translation>Не удаётся отслеживать завершение сеанса</translation>
    </message>
    <message>
        <source>std::bad_alloc</source>
        <extracomment>The standard library&apos;s message for memory that could not be had.</extracomment>
        <translation>Недостаточно памяти</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
</context>
<context>
    <name>OpenDialog</name>
    <message>
        <source>Browse Files</source>
        <translation>Выбор файлов</translation>
    </message>
    <message>
        <source>Text Files (*.txt)</source>
        <translation>Текстовые файлы (*.txt)</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>Все файлы</translation>
    </message>
    <message>
        <source>Books (%1)</source>
        <translation>Книги (%1)</translation>
    </message>
    <message>
        <source>Collection index (*.inpx)</source>
        <translation>Индекс коллекции (*.inpx)</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Folder</source>
        <comment>All other platforms</comment>
        <translation>Папка</translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>Диск</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Неизвестно</translation>
    </message>
</context>
<context>
    <name>StatusMessages</name>
    <message>
        <source>The catalogue did not load whole: 1 node was read. The whole file is kept as %1 when the catalogue is next saved.</source>
        <translation>Каталог загружен не полностью: прочитан 1 элемент. При следующем сохранении каталога весь файл будет сохранён под именем %1.</translation>
    </message>
    <message>
        <source>No book was added.</source>
        <translation>Ни одна книга не добавлена.</translation>
    </message>
    <message>
        <source>Import cancelled before any book was added.</source>
        <translation>Добавление остановлено до первой книги.</translation>
    </message>
    <message>
        <source>No file matched the mask %1.</source>
        <translation>Ни один файл не подходит под маску %1.</translation>
    </message>
    <message>
        <source>Added 1 book</source>
        <translation>Добавлена 1 книга</translation>
    </message>
    <message>
        <source>, none of them &quot;Dead&quot; or &quot;Empty&quot;</source>
        <translation>, среди них нет «Dead» и «Empty»</translation>
    </message>
    <message>
        <source>, of them %1 &quot;Dead&quot;</source>
        <translation>, из них «Dead»: %1</translation>
    </message>
    <message>
        <source>, of them %1 &quot;Empty&quot;</source>
        <translation>, из них «Empty»: %1</translation>
    </message>
    <message>
        <source>, of them %1 &quot;Dead&quot; and %2 &quot;Empty&quot;</source>
        <translation>, из них «Dead»: %1, «Empty»: %2</translation>
    </message>
    <message>
        <source>, before the import was cancelled</source>
        <translation>, затем добавление было остановлено</translation>
    </message>
    <message>
        <source>Characters that code page 1251 lacks were replaced by &quot;?&quot;.</source>
        <translation>Символы, которых нет в кодовой странице 1251, заменены на «?».</translation>
    </message>
    <message>
        <source>%1: the recovery copy %2 cannot be read whole; it is left as it is</source>
        <translation>%1: копию для восстановления %2 не удаётся прочитать целиком; она оставлена как есть</translation>
    </message>
    <message>
        <source>%1: the recovery copy %2 is of files that are there no more; it is left as it is</source>
        <translation>%1: копия для восстановления %2 относится к файлам, которых больше нет; она оставлена как есть</translation>
    </message>
    <message>
        <source>%1: an interrupted save was finished from its recovery copy</source>
        <translation>%1: прерванное сохранение завершено по копии для восстановления</translation>
    </message>
    <message>
        <source>%1: an interrupted save could not be finished from its recovery copy %2 (%3); the catalogue was read from the copy, which is kept</source>
        <extracomment>%3 is the file that could not be written and the system&apos;s reason, &quot;&lt;path&gt;: &lt;reason&gt;&quot;.</extracomment>
        <translation>%1: прерванное сохранение не удалось завершить по копии для восстановления %2 (%3); каталог прочитан из копии, копия сохранена</translation>
    </message>
    <message>
        <source>%1: an interrupted save was read from its recovery copy %2, which the next command that writes the catalogue finishes</source>
        <translation>%1: прерванное сохранение прочитано из копии для восстановления %2; его завершит следующая команда, которая записывает каталог</translation>
    </message>
    <message>
        <source>The catalogue cannot be kept: it would have to be saved as %1, and %2 cannot be written. Set HOME or XDG_DATA_HOME to a folder of your own.</source>
        <translation>Каталог нельзя сохранить: его пришлось бы записать в %1, а в %2 писать нельзя. Укажите в HOME или XDG_DATA_HOME свою собственную папку.</translation>
    </message>
    <message>
        <source>, which is &quot;Dead&quot;</source>
        <translation>, она «Dead»</translation>
    </message>
    <message>
        <source>, which is &quot;Empty&quot;</source>
        <translation>, она «Empty»</translation>
    </message>
    <message>
        <source>, neither &quot;Dead&quot; nor &quot;Empty&quot;</source>
        <translation>, не «Dead» и не «Empty»</translation>
    </message>
    <message>
        <source>adding 1 book</source>
        <translation>добавление 1 книги</translation>
    </message>
    <message>
        <source>removing &quot;%1&quot;</source>
        <translation>удаление «%1»</translation>
    </message>
    <message>
        <source>removing the contents of &quot;%1&quot;</source>
        <translation>удаление содержимого «%1»</translation>
    </message>
    <message>
        <source>removing all books</source>
        <translation>удаление всех книг</translation>
    </message>
    <message>
        <source>sorting by name</source>
        <translation>сортировка по имени</translation>
    </message>
    <message>
        <source>sorting by file name</source>
        <translation>сортировка по имени файла</translation>
    </message>
    <message>
        <source>sorting the contents of &quot;%1&quot;</source>
        <translation>сортировка содержимого «%1»</translation>
    </message>
    <message>
        <source>renaming &quot;%1&quot;</source>
        <translation>переименование «%1»</translation>
    </message>
    <message>
        <source>Undone.</source>
        <translation>Отменено.</translation>
    </message>
    <message>
        <source>Undone: %1</source>
        <translation>Отменено: %1</translation>
    </message>
    <message>
        <source>Redone.</source>
        <translation>Повторено.</translation>
    </message>
    <message>
        <source>Redone: %1</source>
        <translation>Повторено: %1</translation>
    </message>
    <message numerus="yes">
        <source>The catalogue did not load whole: %1 nodes were read. The whole file is kept as %2 when the catalogue is next saved.</source>
        <translation>
            <numerusform>Каталог загружен не полностью: прочитан %1 элемент. При следующем сохранении каталога весь файл будет сохранён под именем %2.</numerusform>
            <numerusform>Каталог загружен не полностью: прочитано %1 элемента. При следующем сохранении каталога весь файл будет сохранён под именем %2.</numerusform>
            <numerusform>Каталог загружен не полностью: прочитано %1 элементов. При следующем сохранении каталога весь файл будет сохранён под именем %2.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Added %1 books</source>
        <translation>
            <numerusform>Добавлена %1 книга</numerusform>
            <numerusform>Добавлены %1 книги</numerusform>
            <numerusform>Добавлено %1 книг</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>adding %1 books</source>
        <translation>
            <numerusform>добавление %1 книги</numerusform>
            <numerusform>добавление %1 книг</numerusform>
            <numerusform>добавление %1 книг</numerusform>
        </translation>
    </message>
    <message>
        <source>Many titles look written in another code page: take the import back with Ctrl+Z, choose %1 and add the books again.</source>
        <translation>Многие заголовки, похоже, записаны в другой кодировке: отмените добавление (Ctrl+Z), выберите %1 и добавьте книги снова.</translation>
    </message>
    <message>
        <source>From the collection index: %1 new books, %2 already in the catalogue.</source>
        <translation>Из индекса коллекции: новых книг — %1, уже были в каталоге — %2.</translation>
    </message>
    <message>
        <source>%1 lines with too few fields</source>
        <translation>строк с недостающими полями: %1</translation>
    </message>
    <message>
        <source>%1 lines not in UTF-8</source>
        <translation>строк не в UTF-8: %1</translation>
    </message>
    <message>
        <source>%1 lines without a file name or a sound archive name</source>
        <translation>строк без имени файла или с негодным именем архива: %1</translation>
    </message>
    <message>
        <source>%1 lines too long</source>
        <translation>слишком длинных строк: %1</translation>
    </message>
    <message>
        <source>%1 parts of the index not readable to their end</source>
        <translation>частей индекса, не прочитанных до конца: %1</translation>
    </message>
    <message>
        <source>%1 indexes inside the index</source>
        <translation>индексов внутри индекса: %1</translation>
    </message>
    <message>
        <source>Passed over: %1.</source>
        <translation>Пропущено: %1.</translation>
    </message>
    <message>
        <source>The books&apos; paths did not load (%1). Their file is kept as %2 when the catalogue is next saved.</source>
        <extracomment>%1 is why, in English: &quot;it is damaged, cut short or not a paths file of this program&quot;, say.</extracomment>
        <translation>Пути книг не загружены (%1). Их файл будет сохранён как %2 при следующем сохранении каталога.</translation>
    </message>
    <message>
        <source>%1: the recovery copy %2 cannot be read whole; it is kept as %3</source>
        <translation>%1: копию для восстановления %2 не удаётся прочитать целиком; она сохранена как %3</translation>
    </message>
    <message>
        <source>%1: the recovery copy %2 is older than a change made since to %3; it is kept as %4</source>
        <translation>%1: копия для восстановления %2 старше изменения, сделанного с тех пор в %3; она сохранена как %4</translation>
    </message>
    <message>
        <source>%1: the recovery copy %2 is older than a change made since to %3; it is left as it is</source>
        <translation>%1: копия для восстановления %2 старше изменения, сделанного с тех пор в %3; она оставлена как есть</translation>
    </message>
    <message>
        <source>%1: the recovery copy %2 is not used, since it or its directory is another user&apos;s or others may write there; it is left as it is</source>
        <translation>%1: копия для восстановления %2 не используется: она или её папка принадлежит другому пользователю либо в эту папку могут писать другие; она оставлена как есть</translation>
    </message>
    <message>
        <source>%1: the books&apos; paths cannot be kept (%2); the catalogue is saved without them</source>
        <extracomment>%2 is each place tried with the system&apos;s reason, &quot;&lt;path&gt;: &lt;reason&gt;; &lt;path&gt;: &lt;reason&gt;&quot;.</extracomment>
        <translation>%1: пути к файлам книг негде сохранить (%2); каталог сохраняется без них</translation>
    </message>
    <message>
        <source>%1: the directory %2 cannot be looked into for a recovery copy (%3)</source>
        <extracomment>%3 is the system&apos;s reason, &quot;Permission denied&quot; say.</extracomment>
        <translation>%1: в папке %2 нельзя искать копию для восстановления (%3)</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Cannot open the catalogue
%1
It is in use by another program.</source>
        <translation>Не удаётся открыть каталог
%1
Он используется другой программой.</translation>
    </message>
    <message>
        <source>Cannot save tree to file
%1</source>
        <translation>Не удаётся сохранить каталог в файл
%1</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтверждение</translation>
    </message>
    <message>
        <source>Are you sure you want to remove ALL books?</source>
        <translation>Вы действительно хотите удалить ВСЕ книги?</translation>
    </message>
    <message>
        <source>file not known</source>
        <translation>путь к файлу неизвестен</translation>
    </message>
</context>
<context>
    <name>TForm2</name>
    <message>
        <source>Add directory</source>
        <translation>Добавление папки</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <extracomment>The book files Vellora reads; the patterns stay as they are.</extracomment>
        <translation>Текстовые файлы (*.txt)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Все файлы (*.*)</translation>
    </message>
    <message>
        <source>Recurcive add</source>
        <extracomment>Whether the subdirectories are walked too (the misspelling is the English caption&apos;s own).</extracomment>
        <translation>Включая подпапки</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Cannot open directory
%1
%2</source>
        <translation>Не удаётся открыть папку
%1
%2</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>OK adds the folder:
%1</source>
        <translation>Кнопка «ОК» добавит папку:
%1</translation>
    </message>
    <message>
        <source>A double click or Enter opens &quot;%1&quot; first.</source>
        <translation>Двойной щелчок или Enter сначала откроет «%1».</translation>
    </message>
    <message>
        <source>Book files (*.txt;*.htm;*.html;*.fb2;*.fb2.zip;*.epub;*.zip)</source>
        <translation>Файлы книг (*.txt;*.htm;*.html;*.fb2;*.fb2.zip;*.epub;*.zip)</translation>
    </message>
</context>
<context>
    <name>vellora::app::EmptyTreeHint</name>
    <message>
        <source>The catalogue is empty.

Add books with %1 or %2, or drop files and folders here.</source>
        <translation>Каталог пуст.

Добавьте книги командой %1 или %2 либо перетащите сюда файлы и папки.</translation>
    </message>
</context>
<context>
    <name>vellora::app::FindBar</name>
    <message>
        <source>Find</source>
        <translation>Поиск</translation>
    </message>
    <message>
        <source>Find:</source>
        <translation>Найти:</translation>
    </message>
    <message>
        <source>Close (Esc)</source>
        <translation>Закрыть (Esc)</translation>
    </message>
    <message>
        <source>No match</source>
        <translation>Не найдено</translation>
    </message>
    <message>
        <source>Reached the end, continued from the top</source>
        <translation>Достигнут конец, поиск продолжен с начала</translation>
    </message>
    <message>
        <source>Reached the top, continued from the end</source>
        <translation>Достигнуто начало, поиск продолжен с конца</translation>
    </message>
</context>
<context>
    <name>vellora::app::ImportProgressDialog</name>
    <message>
        <source>Adding books</source>
        <translation>Добавление книг</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Reading %1</source>
        <translation>Чтение %1</translation>
    </message>
    <message>
        <source>Files added: %1</source>
        <translation>Добавлено файлов: %1</translation>
    </message>
</context>
<context>
    <name>vellora::app::MainMenu</name>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Добавить</translation>
    </message>
    <message>
        <source>Add &amp;file(s)</source>
        <translation>Добавить &amp;файлы</translation>
    </message>
    <message>
        <source>Add &amp;dir</source>
        <translation>Добавить &amp;папку</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Удалить</translation>
    </message>
    <message>
        <source>Remove &amp;selected</source>
        <translation>Удалить &amp;выбранное</translation>
    </message>
    <message>
        <source>Remove &amp;children</source>
        <translation>Удалить со&amp;держимое</translation>
    </message>
    <message>
        <source>Remove &amp;all</source>
        <translation>Удалить в&amp;сё</translation>
    </message>
    <message>
        <source>&amp;Sort</source>
        <translation>&amp;Сортировка</translation>
    </message>
    <message>
        <source>&amp;Sort by name</source>
        <translation>Сортировать по &amp;имени</translation>
    </message>
    <message>
        <source>Sort by &amp;filename</source>
        <translation>Сортировать по имени &amp;файла</translation>
    </message>
    <message>
        <source>Title &amp;type</source>
        <translation>&amp;Распознавание</translation>
    </message>
    <message>
        <source>&amp;Author first</source>
        <translation>Сначала &amp;автор</translation>
    </message>
    <message>
        <source>&amp;Name first</source>
        <translation>Сначала &amp;название</translation>
    </message>
    <message>
        <source>A&amp;utomatic</source>
        <translation>Авто&amp;матически</translation>
    </message>
    <message>
        <source>&amp;Online library layout</source>
        <extracomment>Files laid out as the books of a large online library of Russian texts are.</extracomment>
        <translation>Разметка &amp;Библиотеки Мошкова</translation>
    </message>
    <message>
        <source>&amp;Recognize HTML</source>
        <translation>&amp;Распознавать HTML</translation>
    </message>
    <message>
        <source>None</source>
        <extracomment>No file is taken as HTML.</extracomment>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Title &amp;encoding</source>
        <translation>&amp;Кодировка</translation>
    </message>
    <message>
        <source>&amp;Auto</source>
        <extracomment>The code page is guessed for each file.</extracomment>
        <translation>&amp;Автоопределение</translation>
    </message>
    <message>
        <source>&amp;HTML always Windows</source>
        <translation>HTML &amp;всегда в кодировке Windows</translation>
    </message>
    <message>
        <source>&amp;DOS</source>
        <extracomment>Code page 866. Keep the name; the access key must be on the language&apos;s keyboard (a digit will do).</extracomment>
        <translation>DOS (&amp;866)</translation>
    </message>
    <message>
        <source>&amp;Windows</source>
        <extracomment>Code page 1251. Keep the name; the access key must be on the language&apos;s keyboard (a digit will do).</extracomment>
        <translation>Windows (&amp;1251)</translation>
    </message>
    <message>
        <source>&amp;Koi8-r</source>
        <extracomment>Code page KOI8-R. Keep the name; the access key must be on the language&apos;s keyboard.</extracomment>
        <translation>&amp;КОИ-8 (KOI8-R)</translation>
    </message>
    <message>
        <source>&amp;Smart</source>
        <extracomment>As Automatic, and also initials in the author&apos;s name, &quot;Author - Title&quot;, and a binary file&apos;s name.</extracomment>
        <translation>&amp;Умный разбор</translation>
    </message>
</context>
<context>
    <name>vellora::app::PopupMenus</name>
    <message>
        <source>Edit name</source>
        <translation>Переименовать</translation>
    </message>
    <message>
        <source>Copy name</source>
        <translation>Копировать название</translation>
    </message>
    <message>
        <source>Copy FileName</source>
        <translation>Копировать путь к файлу</translation>
    </message>
    <message>
        <source>Sort children</source>
        <translation>Сортировать содержимое</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Remove children</source>
        <translation>Удалить содержимое</translation>
    </message>
    <message>
        <source>Remove all</source>
        <translation>Удалить всё</translation>
    </message>
    <message>
        <source>Sort all</source>
        <translation>Сортировать всё</translation>
    </message>
    <message>
        <source>Add file(s)</source>
        <translation>Добавить файлы</translation>
    </message>
    <message>
        <source>Add dir</source>
        <translation>Добавить папку</translation>
    </message>
    <message>
        <source>Remove All</source>
        <translation>Удалить всё</translation>
    </message>
    <message>
        <source>Copy name</source>
        <comment>author</comment>
        <extracomment>Of an author: the author&apos;s name.</extracomment>
        <translation>Копировать имя</translation>
    </message>
</context>
<context>
    <name>vellora::app::WindowHandover</name>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Vellora is already running on the catalogue
%1
but does not answer.</source>
        <translation>Vellora уже открыта с каталогом
%1
но не отвечает.</translation>
    </message>
</context>
</TS>

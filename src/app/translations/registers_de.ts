<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>QProgressDialog</name>
    <message>
        <location filename="../longoperation.cpp" line="81"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location filename="../longoperation.cpp" line="83"/>
        <source>Registers</source>
        <translation>Registers</translation>
    </message>
    <message>
        <location filename="../longoperation.cpp" line="109"/>
        <source>Cancelling…</source>
        <translation>Wird abgebrochen…</translation>
    </message>
</context>
<context>
    <name>RegisterDocument</name>
    <message>
        <source>Change synchronization key</source>
        <translation>Synchronisationsschlüssel ändern</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="11"/>
        <source>Date added</source>
        <translation>Hinzugefügt am</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="12"/>
        <source>Add card</source>
        <translation>Karte hinzufügen</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="13"/>
        <source>Delete card</source>
        <translation>Karte löschen</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="14"/>
        <source>Change value</source>
        <translation>Wert ändern</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="15"/>
        <source>Change key</source>
        <translation>Schlüssel ändern</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="16"/>
        <source>Show column</source>
        <translation>Spalte einblenden</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="17"/>
        <source>Hide column</source>
        <translation>Spalte ausblenden</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="18"/>
        <source>Move column</source>
        <translation>Spalte verschieben</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="19"/>
        <source>Resize column</source>
        <translation>Spaltenbreite ändern</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="20"/>
        <source>Change font</source>
        <translation>Schrift ändern</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="21"/>
        <source>Change title</source>
        <translation>Titel ändern</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="22"/>
        <source>Change format</source>
        <translation>Format ändern</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="23"/>
        <source>Sort</source>
        <translation>Sortieren</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="18"/>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="19"/>
        <source>%d of %d</source>
        <translation>%d von %d</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="20"/>
        <source>Sum</source>
        <translation>Summe</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="21"/>
        <source>Average</source>
        <translation>Mittelwert</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="22"/>
        <source>Untitled</source>
        <translation>Ohne Titel</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="23"/>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <location filename="../documenttexts.cpp" line="24"/>
        <source>Property name:</source>
        <translation>Eigenschaft:</translation>
    </message>
    <message>
        <source>Change column</source>
        <translation>Spalte ändern</translation>
    </message>
</context>
<context>
    <name>ToolbarArrangement</name>
    <message>
        <location filename="../toolbararrangement.cpp" line="65"/>
        <source>Toggle drawer </source>
        <translation>Schublade </translation>
    </message>
    <message>
        <location filename="../toolbararrangement.cpp" line="67"/>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <location filename="../toolbararrangement.cpp" line="69"/>
        <source>New card</source>
        <translation>Neue Karte</translation>
    </message>
    <message>
        <location filename="../toolbararrangement.cpp" line="71"/>
        <source>Delete card</source>
        <translation>Karte löschen</translation>
    </message>
    <message>
        <location filename="../toolbararrangement.cpp" line="73"/>
        <source>New column</source>
        <translation>Neue Spalte</translation>
    </message>
    <message>
        <location filename="../toolbararrangement.cpp" line="75"/>
        <source>Delete column</source>
        <translation>Spalte löschen</translation>
    </message>
    <message>
        <location filename="../toolbararrangement.cpp" line="77"/>
        <source>Synchronization key</source>
        <translation>Synchronisationsschlüssel</translation>
    </message>
    <message>
        <location filename="../toolbararrangement.cpp" line="79"/>
        <source>Flexible Space</source>
        <translation>Flexibler Zwischenraum</translation>
    </message>
    <message>
        <location filename="../toolbararrangement.cpp" line="81"/>
        <source>Space</source>
        <translation>Zwischenraum</translation>
    </message>
    <message>
        <location filename="../toolbararrangement.cpp" line="83"/>
        <source>Separator</source>
        <translation>Trennlinie</translation>
    </message>
    <message>
        <location filename="../toolbararrangement.cpp" line="85"/>
        <source>Customize</source>
        <translation>Anpassen</translation>
    </message>
    <message>
        <location filename="../toolbararrangement.cpp" line="87"/>
        <source>Print</source>
        <translation>Drucken</translation>
    </message>
    <message>
        <location filename="../toolbararrangement.cpp" line="89"/>
        <source>Colors</source>
        <translation>Farben</translation>
    </message>
</context>
<context>
    <name>registers::ApplicationController</name>
    <message>
        <location filename="../applicationcontroller.cpp" line="158"/>
        <source>Opening “%1”…</source>
        <translation>„%1“ wird geöffnet…</translation>
    </message>
    <message>
        <location filename="../applicationcontroller.cpp" line="166"/>
        <location filename="../applicationcontroller.cpp" line="184"/>
        <source>Registers</source>
        <translation>Registers</translation>
    </message>
    <message>
        <location filename="../applicationcontroller.cpp" line="167"/>
        <source>The document “%1” could not be opened.</source>
        <translation>Das Dokument „%1“ konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <location filename="../applicationcontroller.cpp" line="195"/>
        <source>“%1”</source>
        <translation>„%1“</translation>
    </message>
    <message>
        <location filename="../applicationcontroller.cpp" line="196"/>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message numerus="yes">
        <location filename="../applicationcontroller.cpp" line="199"/>
        <source>and %n more</source>
        <translation>
            <numerusform>und %n weiteres</numerusform>
            <numerusform>und %n weitere</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../applicationcontroller.cpp" line="201"/>
        <source>%n documents could not be opened.</source>
        <translation>
            <numerusform>%n Dokument konnte nicht geöffnet werden.</numerusform>
            <numerusform>%n Dokumente konnten nicht geöffnet werden.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../applicationcontroller.cpp" line="185"/>
        <source>The cards of “%1” could not be read. The file is left as it is; the window shows no cards.</source>
        <translation>Die Karten von „%1“ konnten nicht gelesen werden. Die Datei bleibt unverändert; das Fenster zeigt keine Karten an.</translation>
    </message>
    <message>
        <location filename="../applicationcontroller.cpp" line="196"/>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <location filename="../applicationcontroller.cpp" line="196"/>
        <source>Registers (*.register);;All files (*)</source>
        <translation>Registers-Dokumente (*.register);;Alle Dateien (*)</translation>
    </message>
    <message>
        <location filename="../applicationcontroller.cpp" line="264"/>
        <source>About Registers</source>
        <translation>Über Registers</translation>
    </message>
    <message>
        <location filename="../applicationcontroller.cpp" line="265"/>
        <source>&lt;h3&gt;Registers&lt;/h3&gt;&lt;p&gt;Keeps registers: flat collections of cards, each card a free set of named properties.&lt;/p&gt;</source>
        <translation>&lt;h3&gt;Registers&lt;/h3&gt;&lt;p&gt;Verwaltet Register: flache Sammlungen von Karten, von denen jede eine frei wählbare Menge benannter Eigenschaften enthält.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>registers::CardsTableModel</name>
    <message>
        <location filename="../cardstablemodel.cpp" line="146"/>
        <source>“%1” is not a date like “%2”.</source>
        <translation>„%1“ ist kein Datum wie „%2“.</translation>
    </message>
    <message>
        <location filename="../cardstablemodel.cpp" line="147"/>
        <source>“%1” is not a number like “%2”.</source>
        <translation>„%1“ ist keine Zahl wie „%2“.</translation>
    </message>
    <message>
        <location filename="../cardstablemodel.cpp" line="149"/>
        <source>“%1” could not be read in this column&apos;s format.</source>
        <translation>„%1“ konnte im Format dieser Spalte nicht gelesen werden.</translation>
    </message>
</context>
<context>
    <name>registers::DocumentToolbar</name>
    <message>
        <location filename="../documenttoolbar.cpp" line="56"/>
        <source>Toggle drawer </source>
        <translation>Schublade </translation>
    </message>
    <message>
        <location filename="../documenttoolbar.cpp" line="57"/>
        <source>New card</source>
        <translation>Neue Karte</translation>
    </message>
    <message>
        <location filename="../documenttoolbar.cpp" line="58"/>
        <source>Delete card</source>
        <translation>Karte löschen</translation>
    </message>
    <message>
        <location filename="../documenttoolbar.cpp" line="59"/>
        <source>New column</source>
        <translation>Neue Spalte</translation>
    </message>
    <message>
        <location filename="../documenttoolbar.cpp" line="60"/>
        <source>Delete column</source>
        <translation>Spalte löschen</translation>
    </message>
    <message>
        <location filename="../documenttoolbar.cpp" line="61"/>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <location filename="../documenttoolbar.cpp" line="64"/>
        <source>Synchronization</source>
        <translation>Synchronisation</translation>
    </message>
    <message>
        <location filename="../documenttoolbar.cpp" line="68"/>
        <source>Customize</source>
        <translation>Anpassen</translation>
    </message>
    <message>
        <location filename="../documenttoolbar.cpp" line="73"/>
        <source>Colors</source>
        <translation>Farben</translation>
    </message>
</context>
<context>
    <name>registers::DocumentWindow</name>
    <message>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="88"/>
        <location filename="../documentwindow.cpp" line="321"/>
        <source>Inspector</source>
        <translation>Informationen</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="102"/>
        <source>Toolbar</source>
        <translation>Symbolleiste</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="109"/>
        <source>Customize Toolbar…</source>
        <translation>Symbolleiste anpassen…</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="281"/>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="282"/>
        <source>Open…</source>
        <translation>Öffnen…</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="283"/>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="284"/>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="289"/>
        <source>Save As…</source>
        <translation>Speichern unter…</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="290"/>
        <location filename="../documentwindow.cpp" line="707"/>
        <source>Revert to Saved</source>
        <translation>Gespeicherte Version wiederherstellen</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="291"/>
        <source>Import…</source>
        <translation>Importieren…</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="615"/>
        <source>Saving “%1”…</source>
        <translation>„%1“ wird gespeichert…</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="660"/>
        <source>Save a Copy</source>
        <translation>Kopie speichern</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="717"/>
        <location filename="../documentwindow.cpp" line="743"/>
        <source>Opening “%1”…</source>
        <translation>„%1“ wird geöffnet…</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="776"/>
        <location filename="../documentwindow.cpp" line="825"/>
        <source>Import</source>
        <translation>Importieren</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="292"/>
        <source>Export…</source>
        <translation>Exportieren…</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="293"/>
        <source>Print…</source>
        <translation>Drucken…</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="294"/>
        <source>Print Preview…</source>
        <translation>Druckvorschau…</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="296"/>
        <location filename="../documentwindow.cpp" line="461"/>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="299"/>
        <location filename="../documentwindow.cpp" line="462"/>
        <source>Redo</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="302"/>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="303"/>
        <source>Paste</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="304"/>
        <source>Delete card</source>
        <translation>Karte löschen</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="305"/>
        <source>Select All</source>
        <translation>Alles auswählen</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="312"/>
        <source>Preferences…</source>
        <translation>Einstellungen…</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="313"/>
        <source>New card</source>
        <translation>Neue Karte</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="314"/>
        <source>New column…</source>
        <translation>Neue Spalte…</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="315"/>
        <source>Delete column</source>
        <translation>Spalte löschen</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="316"/>
        <location filename="../documentwindow.cpp" line="435"/>
        <source>Column Font…</source>
        <translation>Spaltenschrift…</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="320"/>
        <source>Synchronization key…</source>
        <translation>Synchronisationsschlüssel…</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="328"/>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="331"/>
        <source>Open Recent</source>
        <translation>Zuletzt geöffnet</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="346"/>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="348"/>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="359"/>
        <source>&amp;Cards</source>
        <translation>&amp;Karten</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="369"/>
        <source>&amp;Window</source>
        <translation>&amp;Fenster</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="373"/>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="374"/>
        <source>About Registers</source>
        <translation>Über Registers</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="375"/>
        <source>About Qt</source>
        <translation>Über Qt</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="381"/>
        <source>Minimize</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="408"/>
        <source>Clear Menu</source>
        <translation>Menü leeren</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="798"/>
        <source>Importing “%1”…</source>
        <translation>„%1“ wird importiert…</translation>
    </message>
    <message numerus="yes">
        <location filename="../documentwindow.cpp" line="799"/>
        <source>Importing %n files…</source>
        <translation>
            <numerusform>%n Datei wird importiert…</numerusform>
            <numerusform>%n Dateien werden importiert…</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="170"/>
        <source>The text could not be read in this column&apos;s format.</source>
        <translation>Der Text konnte im Format dieser Spalte nicht gelesen werden.</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="461"/>
        <source>Undo %1</source>
        <translation>Rückgängig: %1</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="462"/>
        <source>Redo %1</source>
        <translation>Wiederholen: %1</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="566"/>
        <source>Column Font</source>
        <translation>Spaltenschrift</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="582"/>
        <source>Change font</source>
        <translation>Schrift ändern</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="627"/>
        <source>Could not save</source>
        <translation>Speichern fehlgeschlagen</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="628"/>
        <source>The document “%1” could not be saved.</source>
        <translation>Das Dokument „%1“ konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="660"/>
        <source>Save As</source>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="708"/>
        <source>Do you want to revert to the most recently saved version of “%1”? Your current changes will be lost.</source>
        <translation>Möchten Sie zur zuletzt gespeicherten Version von „%1“ zurückkehren? Ihre aktuellen Änderungen gehen dabei verloren.</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="720"/>
        <source>Could not revert</source>
        <translation>Wiederherstellen fehlgeschlagen</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="848"/>
        <source>Could not export</source>
        <translation>Exportieren fehlgeschlagen</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="875"/>
        <source>Synchronization key</source>
        <translation>Synchronisationsschlüssel</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="895"/>
        <source>Print</source>
        <translation>Drucken</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="910"/>
        <source>Print Preview – %1</source>
        <translation>Druckvorschau – %1</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="1009"/>
        <source>Registers</source>
        <translation>Registers</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="1010"/>
        <source>Do you want to save the changes you made in the document “%1”?</source>
        <translation>Möchten Sie die Änderungen am Dokument „%1“ speichern?</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="1012"/>
        <source>Your changes will be lost if you don&apos;t save them.</source>
        <translation>Ihre Änderungen gehen verloren, wenn Sie sie nicht speichern.</translation>
    </message>
    <message>
        <location filename="../documentwindow.cpp" line="825"/>
        <source>Some files could not be read.</source>
        <translation>Einige Dateien konnten nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The file could not be written.</source>
        <translation>Die Datei konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>Save it under another name to keep your changes.</source>
        <translation>Speichern Sie es unter einem anderen Namen, um Ihre Änderungen zu behalten.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>“%1” was changed by another program.</source>
        <translation>„%1“ wurde von einem anderen Programm geändert.</translation>
    </message>
    <message>
        <source>Reload shows the file as it is now and discards the changes you made in this window. Save anyway replaces the other program&apos;s version with this window&apos;s.</source>
        <translation>Neu laden zeigt die Datei, wie sie jetzt ist, und verwirft die Änderungen, die Sie in diesem Fenster gemacht haben. Trotzdem speichern ersetzt die Fassung des anderen Programms durch die dieses Fensters.</translation>
    </message>
    <message>
        <source>Save anyway</source>
        <translation>Trotzdem speichern</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Neu laden</translation>
    </message>
    <message>
        <source>“%1” was removed or renamed by another program.</source>
        <translation>„%1“ wurde von einem anderen Programm gelöscht oder umbenannt.</translation>
    </message>
    <message>
        <source>Save writes this window&apos;s version to “%1” again.</source>
        <translation>Speichern schreibt die Fassung dieses Fensters wieder nach „%1“.</translation>
    </message>
    <message>
        <source>The document “%1” could not be read.</source>
        <translation>Das Dokument „%1“ konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The window shows no cards. The file is left as it is: it is not saved over, but you can save under another name, or read it again with Revert to Saved.</source>
        <translation>Das Fenster zeigt keine Karten. Die Datei bleibt, wie sie ist: Sie wird nicht überschrieben, aber Sie können unter einem anderen Namen speichern oder sie mit „Gespeicherte Version wiederherstellen“ erneut lesen.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>“%1” could not be read (%2). It is shown without cards and is not saved over.</source>
        <translation>„%1“ konnte nicht gelesen werden (%2). Es wird ohne Karten gezeigt und nicht überschrieben.</translation>
    </message>
    <message>
        <source>“%1” was changed by another program since this window read or saved it.</source>
        <translation>„%1“ wurde von einem anderen Programm geändert, seit dieses Fenster es gelesen oder gespeichert hat.</translation>
    </message>
    <message>
        <source>Sort ascending</source>
        <translation>Aufsteigend sortieren</translation>
    </message>
    <message>
        <source>Sort descending</source>
        <translation>Absteigend sortieren</translation>
    </message>
    <message>
        <source>Remove from sort</source>
        <translation>Aus der Sortierung entfernen</translation>
    </message>
    <message>
        <source>Hide column</source>
        <translation>Spalte ausblenden</translation>
    </message>
    <message>
        <source>Column title and format…</source>
        <translation>Spaltentitel und Format…</translation>
    </message>
    <message>
        <source>Sort by current column</source>
        <translation>Nach aktueller Spalte sortieren</translation>
    </message>
    <message>
        <source>Unsorted (order of the file)</source>
        <translation>Unsortiert (Reihenfolge der Datei)</translation>
    </message>
</context>
<context>
    <name>registers::ExportDialog</name>
    <message>
        <location filename="../exportdialog.cpp" line="12"/>
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message>
        <location filename="../exportdialog.cpp" line="25"/>
        <location filename="../exportdialog.cpp" line="40"/>
        <source>HTML table</source>
        <translation>HTML-Tabelle</translation>
    </message>
    <message>
        <location filename="../exportdialog.cpp" line="26"/>
        <location filename="../exportdialog.cpp" line="42"/>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <location filename="../exportdialog.cpp" line="30"/>
        <source>Format:</source>
        <translation>Format:</translation>
    </message>
</context>
<context>
    <name>registers::InspectorModel</name>
    <message>
        <location filename="../inspectormodel.cpp" line="77"/>
        <source>Property</source>
        <translation>Eigenschaft</translation>
    </message>
    <message>
        <location filename="../inspectormodel.cpp" line="77"/>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
</context>
<context>
    <name>registers::NewColumnDialog</name>
    <message>
        <location filename="../newcolumndialog.cpp" line="21"/>
        <source>New column</source>
        <translation>Neue Spalte</translation>
    </message>
    <message>
        <location filename="../newcolumndialog.cpp" line="41"/>
        <source>Title:</source>
        <translation>Titel:</translation>
    </message>
    <message>
        <location filename="../newcolumndialog.cpp" line="42"/>
        <source>Property:</source>
        <translation>Eigenschaft:</translation>
    </message>
    <message>
        <location filename="../newcolumndialog.cpp" line="43"/>
        <source>Format:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <location filename="../newcolumndialog.cpp" line="86"/>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Column title and format</source>
        <translation>Spaltentitel und Format</translation>
    </message>
</context>
<context>
    <name>registers::PasswordSheet</name>
    <message>
        <location filename="../passwordsheet.cpp" line="19"/>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <location filename="../passwordsheet.cpp" line="25"/>
        <source>“%1” is protected by a password.</source>
        <translation>„%1“ ist durch ein Passwort geschützt.</translation>
    </message>
    <message>
        <location filename="../passwordsheet.cpp" line="28"/>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
</context>
<context>
    <name>registers::PreferencesDialog</name>
    <message>
        <source>&amp;Typing on a selected row edits its cell (otherwise it searches)</source>
        <translation>&amp;Tippen auf einer ausgewählten Zeile bearbeitet ihre Zelle (sonst wird gesucht)</translation>
    </message>
    <message>
        <location filename="../preferencesdialog.cpp" line="24"/>
        <source>Thousands separator:</source>
        <translation>Tausendertrennzeichen:</translation>
    </message>
    <message>
        <location filename="../preferencesdialog.cpp" line="26"/>
        <source>Decimal separator:</source>
        <translation>Dezimaltrennzeichen:</translation>
    </message>
    <message>
        <location filename="../preferencesdialog.cpp" line="28"/>
        <source>Currency format:</source>
        <translation>Währungsformat:</translation>
    </message>
    <message>
        <location filename="../preferencesdialog.cpp" line="30"/>
        <source>Time format:</source>
        <translation>Zeitformat:</translation>
    </message>
    <message>
        <location filename="../preferencesdialog.cpp" line="32"/>
        <source>Date format:</source>
        <translation>Datumsformat:</translation>
    </message>
    <message>
        <location filename="../preferencesdialog.cpp" line="34"/>
        <source>Short date format:</source>
        <translation>Kurzes Datumsformat:</translation>
    </message>
    <message>
        <location filename="../preferencesdialog.cpp" line="36"/>
        <source>Time and date format:</source>
        <translation>Zeit- und Datumsformat:</translation>
    </message>
    <message>
        <location filename="../preferencesdialog.cpp" line="38"/>
        <source>Short time and date format:</source>
        <translation>Kurzes Zeit- und Datumsformat:</translation>
    </message>
    <message>
        <location filename="../preferencesdialog.cpp" line="66"/>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <location filename="../preferencesdialog.cpp" line="69"/>
        <source>Show save options in every save dialog</source>
        <translation>Speicheroptionen in jedem Speichern-Dialog anzeigen</translation>
    </message>
    <message>
        <location filename="../preferencesdialog.cpp" line="79"/>
        <source>Numbers and dates</source>
        <translation>Zahlen und Datumsangaben</translation>
    </message>
    <message>
        <location filename="../preferencesdialog.cpp" line="93"/>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <location filename="../preferencesdialog.cpp" line="167"/>
        <source>Back to the system&apos;s value: %1</source>
        <translation>Zurück zum Systemwert: %1</translation>
    </message>
</context>
<context>
    <name>registers::SaveDialog</name>
    <message>
        <location filename="../savedialog.cpp" line="17"/>
        <source>Registers (*.register)</source>
        <translation>Registers-Dokumente (*.register)</translation>
    </message>
    <message>
        <location filename="../savedialog.cpp" line="17"/>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>registers::SaveOptionsView</name>
    <message>
        <location filename="../saveoptionsview.cpp" line="14"/>
        <source>XML text (default)</source>
        <translation>XML-Text (Standard)</translation>
    </message>
    <message>
        <location filename="../saveoptionsview.cpp" line="15"/>
        <source>Compressed binary</source>
        <translation>Komprimiertes Binärformat</translation>
    </message>
    <message>
        <location filename="../saveoptionsview.cpp" line="16"/>
        <source>Password protected</source>
        <translation>Passwortgeschützt</translation>
    </message>
    <message>
        <location filename="../saveoptionsview.cpp" line="17"/>
        <source>Password protected (compatible)</source>
        <translation>Passwortgeschützt (kompatibel)</translation>
    </message>
    <message>
        <location filename="../saveoptionsview.cpp" line="18"/>
        <source>Strong protection: every guess at the password is slow, and any change to the file is detected. Other programs cannot open it.</source>
        <translation>Starker Schutz: Jeder Versuch, das Passwort zu erraten, dauert lange, und jede Änderung an der Datei wird erkannt. Andere Programme können sie nicht öffnen.</translation>
    </message>
    <message>
        <location filename="../saveoptionsview.cpp" line="21"/>
        <source>The form that other programs open, but a short password can be guessed quickly.</source>
        <translation>Die Form, die andere Programme öffnen; ein kurzes Passwort ist darin aber schnell erraten.</translation>
    </message>
    <message>
        <location filename="../saveoptionsview.cpp" line="17"/>
        <source>If you set a password anyone who opens the file need to type in the same password so don&apos;t forget it or all your data may be lost.</source>
        <translation>Wenn Sie ein Passwort festlegen, muss jeder, der die Datei öffnet, dasselbe Passwort eingeben. Vergessen Sie es also nicht, sonst können alle Ihre Daten verloren gehen.</translation>
    </message>
    <message>
        <location filename="../saveoptionsview.cpp" line="20"/>
        <source>Compression makes the register files much smaller, but uncompressed files are easier to read for other applications and humans.</source>
        <translation>Durch Komprimierung werden Registerdateien deutlich kleiner, unkomprimierte Dateien lassen sich jedoch von anderen Programmen und von Menschen leichter lesen.</translation>
    </message>
    <message>
        <location filename="../saveoptionsview.cpp" line="23"/>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <location filename="../saveoptionsview.cpp" line="24"/>
        <source>confirm:</source>
        <translation>bestätigen:</translation>
    </message>
    <message>
        <location filename="../saveoptionsview.cpp" line="60"/>
        <source>Save cards as:</source>
        <translation>Karten speichern als:</translation>
    </message>
</context>
<context>
    <name>registers::ToolbarCustomizeDialog</name>
    <message>
        <location filename="../toolbarcustomizedialog.cpp" line="32"/>
        <source>Customize Toolbar</source>
        <translation>Symbolleiste anpassen</translation>
    </message>
    <message>
        <location filename="../toolbarcustomizedialog.cpp" line="40"/>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <location filename="../toolbarcustomizedialog.cpp" line="41"/>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <location filename="../toolbarcustomizedialog.cpp" line="42"/>
        <source>Move Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <location filename="../toolbarcustomizedialog.cpp" line="43"/>
        <source>Move Down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <location filename="../toolbarcustomizedialog.cpp" line="44"/>
        <source>Use Default Set</source>
        <translation>Standardsatz verwenden</translation>
    </message>
    <message>
        <location filename="../toolbarcustomizedialog.cpp" line="57"/>
        <source>Available items:</source>
        <translation>Verfügbare Elemente:</translation>
    </message>
    <message>
        <location filename="../toolbarcustomizedialog.cpp" line="58"/>
        <source>Toolbar items:</source>
        <translation>Elemente der Symbolleiste:</translation>
    </message>
</context>
<context>
    <name>registers::SyncBar</name>
    <message>
        <source>Show &amp;all</source>
        <translation>&amp;Alle zeigen</translation>
    </message>
    <message>
        <source>Synchronization</source>
        <translation>Synchronisation</translation>
    </message>
    <message>
        <source>Shows every card until another register&apos;s selection narrows them again</source>
        <translation>Zeigt alle Karten, bis die Auswahl in einem anderen Register sie wieder eingrenzt</translation>
    </message>
    <message>
        <source>another register</source>
        <translation>einem anderen Register</translation>
    </message>
    <message>
        <source>Showing 1 card that matches the selection in %1 by %2</source>
        <translation>1 Karte passt zur Auswahl in %1 nach %2</translation>
    </message>
    <message>
        <source>Showing %1 cards that match the selection in %2 by %3</source>
        <translation>%1 Karten passen zur Auswahl in %2 nach %3</translation>
    </message>
    <message>
        <source>(following paused)</source>
        <translation>(Folgen angehalten)</translation>
    </message>
    <message>
        <source>Following the selections in other registers by %1 is paused.</source>
        <translation>Das Folgen der Auswahl in anderen Registern nach %1 ist angehalten.</translation>
    </message>
    <message>
        <source>&amp;Resume following</source>
        <translation>&amp;Weiter folgen</translation>
    </message>
    <message>
        <source>&amp;Pause following</source>
        <translation>Folgen an&amp;halten</translation>
    </message>
    <message>
        <source>Follows the selections made in other registers again</source>
        <translation>Folgt wieder der Auswahl in anderen Registern</translation>
    </message>
    <message>
        <source>Keeps these cards while you select in other registers</source>
        <translation>Behält diese Karten, während Sie in anderen Registern auswählen</translation>
    </message>
</context>
<context>
    <name>registers::SortChip</name>
    <message>
        <source>Sorted ascending by %1. Click to sort descending; drag to reorder.</source>
        <translation>Aufsteigend nach %1 sortiert. Klicken sortiert absteigend; Ziehen ändert die Reihenfolge.</translation>
    </message>
    <message>
        <source>Sorted descending by %1. Click to sort ascending; drag to reorder.</source>
        <translation>Absteigend nach %1 sortiert. Klicken sortiert aufsteigend; Ziehen ändert die Reihenfolge.</translation>
    </message>
    <message>
        <source>Remove from sort</source>
        <translation>Aus der Sortierung entfernen</translation>
    </message>
</context>
<context>
    <name>registers::SortChipsBar</name>
    <message>
        <source>Sorted by</source>
        <translation>Sortiert nach</translation>
    </message>
</context>
</TS>

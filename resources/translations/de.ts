<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>MainWindow</name>
    <message>
        <source>Export LUT</source>
        <translation>LUT exportieren</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Couldn&apos;t write the LUT file: %1</source>
        <translation>Die LUT-Datei konnte nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
Does it still exist? Is the drive plugged in / reachable?</source>
        <translation>Konnte nicht geöffnet werden: %1
Existiert die Datei noch? Ist das Laufwerk angeschlossen / erreichbar?</translation>
    </message>
    <message>
        <source>Error: Couldn&apos;t open %1</source>
        <translation>Fehler: %1 konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>All Supported Image Files</source>
        <translation>Alle unterstützten Bilddateien</translation>
    </message>
    <message>
        <source>Open Photo</source>
        <translation>Foto öffnen</translation>
    </message>
    <message>
        <source>Reset all values to their defaults</source>
        <translation>Alle Werte auf ihre Standardwerte zurücksetzen</translation>
    </message>
    <message>
        <source>Open the settings dialog</source>
        <translation>Einstellungsdialog öffnen</translation>
    </message>
    <message>
        <source>Show information about the application</source>
        <translation>Informationen über die Anwendung anzeigen</translation>
    </message>
    <message>
        <source>Show documentation, shortcuts and usage information</source>
        <translation>Dokumentation, Tastenkürzel und Hinweise zur Bedienung anzeigen</translation>
    </message>
    <message>
        <source>Switch to the photo view</source>
        <translation>Zur Fotoansicht wechseln</translation>
    </message>
    <message>
        <source>Switch to the mask view</source>
        <translation>Zur Maskenansicht wechseln</translation>
    </message>
    <message>
        <source>Switch to the background view</source>
        <translation>Zur Hintergrundansicht wechseln</translation>
    </message>
    <message>
        <source>Switch to the composite view</source>
        <translation>Zur Kompositansicht wechseln</translation>
    </message>
    <message>
        <source>Switch to the output view</source>
        <translation>Zur Ausgabeansicht wechseln</translation>
    </message>
    <message>
        <source>Delete the current photo and saved image.</source>
        <translation>Das aktuelle Foto und das gespeicherte Bild löschen.</translation>
    </message>
    <message>
        <source>Save this photo</source>
        <translation>Dieses Foto speichern</translation>
    </message>
    <message>
        <source>Process all photos from this folder</source>
        <translation>Alle Fotos aus diesem Ordner verarbeiten</translation>
    </message>
    <message>
        <source>Delete all brush files?</source>
        <translation>Alle Pinseldateien löschen?</translation>
    </message>
    <message>
        <source>Orvessa saves drawn brushes and some other information in files ending with .brush.
Do you want to remove all .brush files in &quot;%1&quot;?</source>
        <translation>Orvessa speichert gemalte Pinselstriche und einige weitere Informationen in Dateien mit der Endung .brush.
Möchten Sie alle .brush-Dateien in „%1“ entfernen?</translation>
    </message>
    <message>
        <source>There&apos;s no output image which could be saved.
You need to load a photo first.</source>
        <translation>Es gibt kein Ausgabebild, das gespeichert werden könnte.
Sie müssen zuerst ein Foto laden.</translation>
    </message>
    <message>
        <source>Use current settings or settings from brush files?</source>
        <translation>Aktuelle Einstellungen oder Einstellungen aus den Pinseldateien verwenden?</translation>
    </message>
    <message>
        <source>Do you want to use the current settings for every image or use the brush files with existing settings?</source>
        <translation>Möchten Sie die aktuellen Einstellungen für jedes Bild verwenden oder die Pinseldateien mit ihren vorhandenen Einstellungen?</translation>
    </message>
    <message>
        <source>Current settings</source>
        <translation>Aktuelle Einstellungen</translation>
    </message>
    <message>
        <source>Settings from brush files</source>
        <translation>Einstellungen aus Pinseldateien</translation>
    </message>
    <message>
        <source>Changelog</source>
        <translation>Änderungsprotokoll</translation>
    </message>
    <message>
        <source>Keep original size</source>
        <translation>Originalgröße beibehalten</translation>
    </message>
    <message>
        <source>Keep original size (%1x%2 - aspect ratio: %3:%4)</source>
        <translation>Originalgröße beibehalten (%1x%2 - Seitenverhältnis: %3:%4)</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Maske</translation>
    </message>
    <message>
        <source>Recover Colors</source>
        <translation>Farbrückgewinnung</translation>
    </message>
    <message>
        <source>Desaturate Key</source>
        <translation>Key entsättigen</translation>
    </message>
    <message>
        <source>Remove the color spill on the subject by recovering its original colors</source>
        <translation>Farbüberstrahlung auf dem Motiv durch Wiederherstellen seiner ursprünglichen Farben entfernen</translation>
    </message>
    <message>
        <source>Remove the color spill on the subject by desaturating the keying color</source>
        <translation>Farbüberstrahlung auf dem Motiv durch Entsättigen der Keying-Farbe entfernen</translation>
    </message>
    <message>
        <source>Set keying mode to greenscreen</source>
        <translation>Keying-Modus auf Greenscreen setzen</translation>
    </message>
    <message>
        <source>Set keying mode to bluescreen</source>
        <translation>Keying-Modus auf Bluescreen setzen</translation>
    </message>
    <message>
        <source>Set keying mode to redscreen</source>
        <translation>Keying-Modus auf Redscreen setzen</translation>
    </message>
    <message>
        <source>Creates a LUT out of the black and white point optimizer, recover colors
and desaturate key settings and the loaded LUT.</source>
        <translation>Erstellt eine LUT aus dem Schwarz- und Weißpunktoptimierer, den Einstellungen für Farbrückgewinnung
und Key-Entsättigung sowie der geladenen LUT.</translation>
    </message>
    <message>
        <source>Auto Optimize</source>
        <translation>Auto-Optimierung</translation>
    </message>
    <message>
        <source>Optimize the mask by automatically adjusting the black and white points</source>
        <translation>Maske durch automatisches Anpassen von Schwarz- und Weißpunkt optimieren</translation>
    </message>
    <message>
        <source>Shrink Mask</source>
        <translation>Maske verkleinern</translation>
    </message>
    <message>
        <source>Crop the photo by treating all pixels outside the red rectangle as fully transparent.
The cropping area can be adjusted by dragging the rectangle borders in the viewport.</source>
        <translation>Das Foto beschneiden, indem alle Pixel außerhalb des roten Rechtecks als vollständig transparent behandelt werden.
Der Beschnittbereich lässt sich durch Ziehen der Rechteckkanten in der Ansicht anpassen.</translation>
    </message>
    <message>
        <source>Aspect Ratio:</source>
        <translation>Seitenverhältnis:</translation>
    </message>
    <message>
        <source>Sets and keeps the shrink rect size at this specified aspect ratio.</source>
        <translation>Setzt die Größe des Verkleinerungsrechtecks auf dieses Seitenverhältnis und hält es dabei.</translation>
    </message>
    <message>
        <source>Mark parts of the mask as fully transparent. Zoom the viewport for coarser/finer detailed masking.
Hotkey: 1</source>
        <translation>Teile der Maske als vollständig transparent markieren. Zoomen Sie die Ansicht für gröberes/feineres Maskieren.
Tastenkürzel: 1</translation>
    </message>
    <message>
        <source>Mark parts of the mask as fully opaque. Zoom the viewport for coarser/finer detailed masking.
Hotkey: 2</source>
        <translation>Teile der Maske als vollständig deckend markieren. Zoomen Sie die Ansicht für gröberes/feineres Maskieren.
Tastenkürzel: 2</translation>
    </message>
    <message>
        <source>Erase manual mask markings. Zoom the viewport for coarser/finer detailed erasing.
Hotkey: 3</source>
        <translation>Manuelle Maskenmarkierungen radieren. Zoomen Sie die Ansicht für gröberes/feineres Radieren.
Tastenkürzel: 3</translation>
    </message>
    <message>
        <source>Copy manual mask markings</source>
        <translation>Manuelle Maskenmarkierungen kopieren</translation>
    </message>
    <message>
        <source>Paste manual mask markings</source>
        <translation>Manuelle Maskenmarkierungen einfügen</translation>
    </message>
    <message>
        <source>Highlight manual mask markings</source>
        <translation>Manuelle Maskenmarkierungen hervorheben</translation>
    </message>
    <message>
        <source>Clear manual mask markings</source>
        <translation>Manuelle Maskenmarkierungen löschen</translation>
    </message>
    <message>
        <source>Highlight pixels which are not fully transparent or opaque.
If black and white points are adjusted correctly only the border between background and subject as well as semi transparent parts of the subject (e.g. glass) should be highlighted.</source>
        <translation>Pixel hervorheben, die weder vollständig transparent noch vollständig deckend sind.
Sind Schwarz- und Weißpunkt richtig eingestellt, sollten nur die Grenze zwischen Hintergrund und Motiv sowie halbtransparente Teile des Motivs (z. B. Glas) hervorgehoben sein.</translation>
    </message>
    <message>
        <source>Makes the brush fade more smoothly. The value is in pixel width from edge.
If the pen and the label here are colored red, the pen is too small to draw the desired smoothness.
Zoom out to draw with a bigger pen that can have such a big smoothness.</source>
        <translation>Lässt den Pinsel weicher auslaufen. Der Wert ist die Breite in Pixeln ab dem Rand.
Sind der Stift und die Beschriftung hier rot gefärbt, ist der Stift zu klein für die gewünschte Weichheit.
Zoomen Sie heraus, um mit einem größeren Stift zu zeichnen, der eine so große Weichheit haben kann.</translation>
    </message>
    <message>
        <source>Brush smoothness:</source>
        <translation>Pinselweichheit:</translation>
    </message>
    <message>
        <source>Masks small groups of pixels to be fully transparent or opaque depending on whether they are inside or outside the subject. Pixel groups up to this size will be removed.</source>
        <translation>Macht kleine Pixelgruppen vollständig transparent oder deckend, je nachdem, ob sie innerhalb oder außerhalb des Motivs liegen. Pixelgruppen bis zu dieser Größe werden entfernt.</translation>
    </message>
    <message>
        <source>Dust remover:</source>
        <translation>Staubentferner:</translation>
    </message>
    <message>
        <source>Hole remover:</source>
        <translation>Lochentferner:</translation>
    </message>
    <message>
        <source>Mask enlarge:</source>
        <translation>Maske vergrößern:</translation>
    </message>
    <message>
        <source>Increases the size of the mask / transparent areas. Can be used to remove unwanted artifacts at the edges.</source>
        <translation>Vergrößert die Maske bzw. die transparenten Bereiche. Damit lassen sich unerwünschte Artefakte an den Kanten entfernen.</translation>
    </message>
    <message>
        <source>Blurs the mask. Can be used to smooth sharp edges.</source>
        <translation>Zeichnet die Maske weich. Damit lassen sich harte Kanten glätten.</translation>
    </message>
    <message>
        <source>In</source>
        <translation>Innen</translation>
    </message>
    <message>
        <source>Activates the alternate blur mode which only blurs towards opaque areas.
Useful to smooth out the edge without making fully transparent pixels semi transparent again.</source>
        <translation>Aktiviert den alternativen Weichzeichnungsmodus, der nur in Richtung deckender Bereiche weichzeichnet.
Nützlich, um die Kante zu glätten, ohne vollständig transparente Pixel wieder halbtransparent zu machen.</translation>
    </message>
    <message>
        <source>Mask blur:</source>
        <translation>Maskenunschärfe:</translation>
    </message>
    <message>
        <source>Navigator</source>
        <translation>Navigator</translation>
    </message>
    <message>
        <source>Change the background brightness of the viewport</source>
        <translation>Hintergrundhelligkeit der Ansicht ändern</translation>
    </message>
    <message>
        <source>Open the external view.
The external view is a window that mirrors the viewport. It can be used e.g. to display a preview to the customer.</source>
        <translation>Externe Ansicht öffnen.
Die externe Ansicht ist ein Fenster, das die Ansicht spiegelt. Damit kann z. B. dem Kunden eine Vorschau gezeigt werden.</translation>
    </message>
    <message>
        <source>Pick a color for use in Quorvel. Left click to pick, press Escape to abort.</source>
        <translation>Eine Farbe zur Verwendung in Quorvel aufnehmen. Zum Aufnehmen links klicken, mit Escape abbrechen.</translation>
    </message>
    <message>
        <source>Change the viewport zoom level to the selected percentage</source>
        <translation>Zoomstufe der Ansicht auf den gewählten Prozentwert setzen</translation>
    </message>
    <message>
        <source>Set the viewport zoom level to 100%
(each image pixel has the size of a screen pixel, &quot;1:1&quot;)</source>
        <translation>Zoomstufe der Ansicht auf 100% setzen
(jedes Bildpixel hat die Größe eines Bildschirmpixels, „1:1“)</translation>
    </message>
    <message>
        <source>Fit</source>
        <comment>Button in Navigator panel</comment>
        <translation>Einpassen</translation>
    </message>
    <message>
        <source>Fix the image into the viewport</source>
        <translation>Bild in die Ansicht einpassen</translation>
    </message>
    <message>
        <source>Move to change the viewport zoom level</source>
        <translation>Ziehen, um die Zoomstufe der Ansicht zu ändern</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation>Foto</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>Skalieren</translation>
    </message>
    <message>
        <source>Load a photo. This is the photo taken with a regular lighting setup.</source>
        <translation>Ein Foto laden. Das ist das Foto, das mit normaler Beleuchtung aufgenommen wurde.</translation>
    </message>
    <message>
        <source>Load previous photo (alphabetically)</source>
        <translation>Vorheriges Foto laden (alphabetisch)</translation>
    </message>
    <message>
        <source>Load next photo (alphabetically)</source>
        <translation>Nächstes Foto laden (alphabetisch)</translation>
    </message>
    <message>
        <source>Shift foreground image relative to the background image</source>
        <translation>Vordergrundbild relativ zum Hintergrundbild verschieben</translation>
    </message>
    <message>
        <source>Fit the foreground image into the background image</source>
        <translation>Vordergrundbild in das Hintergrundbild einpassen</translation>
    </message>
    <message>
        <source>Detect Newcomer</source>
        <translation>Neue Bilder erkennen</translation>
    </message>
    <message>
        <source>Automatically open new images when they appear in the folder of the currently loaded photo.
All current settings will be transferred to the new photo.</source>
        <translation>Neue Bilder automatisch öffnen, sobald sie im Ordner des aktuell geladenen Fotos erscheinen.
Alle aktuellen Einstellungen werden auf das neue Foto übertragen.</translation>
    </message>
    <message>
        <source>Auto Save</source>
        <translation>Autom. speichern</translation>
    </message>
    <message>
        <source>Automatically save the composite image before loading a new photo</source>
        <translation>Das Kompositbild automatisch speichern, bevor ein neues Foto geladen wird</translation>
    </message>
    <message>
        <source>Ignore orientation</source>
        <translation>Ausrichtung ignorieren</translation>
    </message>
    <message>
        <source>Ignore orientation the photo was taken with when loading it.</source>
        <translation>Die Aufnahmeausrichtung des Fotos beim Laden ignorieren.</translation>
    </message>
    <message>
        <source>LUT:</source>
        <translation>LUT:</translation>
    </message>
    <message>
        <source>Load a lookup table with will be applied to the foreground image</source>
        <translation>Eine Lookup-Tabelle laden, die auf das Vordergrundbild angewendet wird</translation>
    </message>
    <message>
        <source>Remove loaded lookup table</source>
        <translation>Geladene Lookup-Tabelle entfernen</translation>
    </message>
    <message>
        <source>Enable/Disable loaded lookup table</source>
        <translation>Geladene Lookup-Tabelle ein-/ausschalten</translation>
    </message>
    <message>
        <source>Open Lookup Table</source>
        <translation>Lookup-Tabelle öffnen</translation>
    </message>
    <message>
        <source>LUT Files (*.cube *.3dl *.kvlut)</source>
        <translation>LUT-Dateien (*.cube *.3dl *.kvlut)</translation>
    </message>
    <message>
        <source>Scale foreground image relative to the background image</source>
        <translation>Vordergrundbild relativ zum Hintergrundbild skalieren</translation>
    </message>
    <message>
        <source>Adjust lookup table intensity</source>
        <translation>Stärke der Lookup-Tabelle anpassen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Select image output directory. All processed images will be saved into this folder.</source>
        <translation>Ausgabeordner für Bilder wählen. Alle verarbeiteten Bilder werden in diesem Ordner gespeichert.</translation>
    </message>
    <message>
        <source>Output Size</source>
        <translation>Ausgabegröße</translation>
    </message>
    <message>
        <source>Save the result in the size of the loaded foreground photo (background mode black, white or transparent) or in the size of the background photo</source>
        <translation>Das Ergebnis in der Größe des geladenen Vordergrundfotos (Hintergrundmodus Schwarz, Weiß oder transparent) oder in der Größe des Hintergrundfotos speichern</translation>
    </message>
    <message>
        <source>Subject size relative options:</source>
        <translation>Optionen relativ zur Motivgröße:</translation>
    </message>
    <message>
        <source>Show the subjects bounding box as a turquoise rectangle which snaps to the first pixel which is not fully transparent.
When the background mode is set to black, white or transparent, this area is significant for all Output Size modes but the first.</source>
        <translation>Den umschließenden Rahmen des Motivs als türkises Rechteck anzeigen, das am ersten nicht vollständig transparenten Pixel einrastet.
Ist der Hintergrundmodus Schwarz, Weiß oder transparent, ist dieser Bereich für alle Modi der Ausgabegröße außer dem ersten maßgeblich.</translation>
    </message>
    <message>
        <source>Use Shrink Mask rectangle instead of automatic
bounding box to determine subject size</source>
        <translation>Rechteck von „Maske verkleinern“ statt des automatischen
umschließenden Rahmens für die Motivgröße verwenden</translation>
    </message>
    <message>
        <source>X:</source>
        <translation>X:</translation>
    </message>
    <message>
        <source>Save the image in a specific size.
When the background mode is black, white or transparent, you can add some space around the cropped subject.
The bounding box of the subject can be displayed by the turquoise rectangle button.</source>
        <translation>Das Bild in einer bestimmten Größe speichern.
Ist der Hintergrundmodus Schwarz, Weiß oder transparent, können Sie etwas Raum um das freigestellte Motiv hinzufügen.
Der umschließende Rahmen des Motivs lässt sich mit der Schaltfläche mit dem türkisen Rechteck anzeigen.</translation>
    </message>
    <message>
        <source>Y:</source>
        <translation>Y:</translation>
    </message>
    <message>
        <source>Fit</source>
        <comment>Mode in Save panel</comment>
        <translation>Einpassen</translation>
    </message>
    <message>
        <source>Fill</source>
        <comment>Mode in Save panel</comment>
        <translation>Füllen</translation>
    </message>
    <message>
        <source>Select scaling mode.
Fit: Keep aspect ratio of the subjects bounding box and fit it into the specified size as large as possible.
Fill: Same as Fit and fill the canvas with the background color to the specified size.</source>
        <translation>Skalierungsmodus wählen.
Einpassen: Seitenverhältnis des umschließenden Rahmens des Motivs beibehalten und ihn so groß wie möglich in die angegebene Größe einpassen.
Füllen: Wie Einpassen, zusätzlich wird die Leinwand bis zur angegebenen Größe mit der Hintergrundfarbe gefüllt.</translation>
    </message>
    <message>
        <source>incl. padding:</source>
        <translation>inkl. Rand:</translation>
    </message>
    <message>
        <source>px</source>
        <translation>px</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>Keep size of subject</source>
        <translation>Motivgröße beibehalten</translation>
    </message>
    <message>
        <source>Crop the resulting image to the first pixel which is not fully transparent and add a margin around the subject if needed.
The bounding box of the subject can be displayed by the turquoise rectangle button.</source>
        <translation>Das Ergebnisbild bis zum ersten nicht vollständig transparenten Pixel beschneiden und bei Bedarf einen Rand um das Motiv hinzufügen.
Der umschließende Rahmen des Motivs lässt sich mit der Schaltfläche mit dem türkisen Rechteck anzeigen.</translation>
    </message>
    <message>
        <source>plus margin:</source>
        <translation>plus Rand:</translation>
    </message>
    <message>
        <source>Keep size, only center subject</source>
        <translation>Größe beibehalten, Motiv nur zentrieren</translation>
    </message>
    <message>
        <source>Crop the subject and center it in a canvas which has the size of the original image.
The bounding box of the subject can be displayed by the turquoise rectangle button.</source>
        <translation>Das Motiv freistellen und auf einer Leinwand in der Größe des Originalbilds zentrieren.
Der umschließende Rahmen des Motivs lässt sich mit der Schaltfläche mit dem türkisen Rechteck anzeigen.</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Thema</translation>
    </message>
    <message>
        <source>Create a new theme from current lookup table (Photo section) and background image</source>
        <translation>Ein neues Thema aus der aktuellen Lookup-Tabelle (Bereich Foto) und dem Hintergrundbild erstellen</translation>
    </message>
    <message>
        <source>Delete theme?</source>
        <translation>Thema löschen?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete this theme?</source>
        <translation>Möchten Sie dieses Thema wirklich löschen?</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Hintergrund</translation>
    </message>
    <message>
        <source>Set background to transparent</source>
        <translation>Hintergrund transparent</translation>
    </message>
    <message>
        <source>Set background to white</source>
        <translation>Hintergrund weiß</translation>
    </message>
    <message>
        <source>Set background to black</source>
        <translation>Hintergrund schwarz</translation>
    </message>
    <message>
        <source>Set background to loaded image</source>
        <translation>Geladenes Bild als Hintergrund</translation>
    </message>
    <message>
        <source>Load background image</source>
        <translation>Hintergrundbild laden</translation>
    </message>
    <message>
        <source>Load previous background (alphabetically)</source>
        <translation>Vorheriges Hintergrundbild laden (alphabetisch)</translation>
    </message>
    <message>
        <source>Load next background (alphabetically)</source>
        <translation>Nächstes Hintergrundbild laden (alphabetisch)</translation>
    </message>
    <message>
        <source>Blur: </source>
        <translation>Weichzeichnen: </translation>
    </message>
    <message>
        <source>Blur the background image</source>
        <translation>Hintergrundbild weichzeichnen</translation>
    </message>
    <message>
        <source>Image Manipulations</source>
        <translation>Bildbearbeitung</translation>
    </message>
    <message>
        <source>Rotate the image.
You can also hold the alt key in the view and rotate by moving the mouse while holding a mouse button.</source>
        <translation>Das Bild drehen.
Sie können auch in der Ansicht die Alt-Taste halten und mit gedrückter Maustaste durch Bewegen der Maus drehen.</translation>
    </message>
    <message>
        <source>Rotation:</source>
        <translation>Drehung:</translation>
    </message>
    <message>
        <source>Artificial Shadow</source>
        <translation>Künstlicher Schatten</translation>
    </message>
    <message>
        <source>Shadow Intensity:</source>
        <translation>Schattenstärke:</translation>
    </message>
    <message>
        <source>Shadow Blur:</source>
        <translation>Schattenunschärfe:</translation>
    </message>
    <message>
        <source>Mask Vertical Offset:</source>
        <translation>Vertikaler Maskenversatz:</translation>
    </message>
    <message>
        <source>Open Background</source>
        <translation>Hintergrund öffnen</translation>
    </message>
    <message>
        <source>Startup failed</source>
        <translation>Start fehlgeschlagen</translation>
    </message>
    <message>
        <source>The IPC remote mode failed to start.
Error: %1 (%2)</source>
        <translation>Der IPC-Fernsteuerungsmodus konnte nicht gestartet werden.
Fehler: %1 (%2)</translation>
    </message>
    <message>
        <source>Metadata variable not found.</source>
        <translation>Metadatenvariable nicht gefunden.</translation>
    </message>
    <message>
        <source>Metadata variable not compatible.</source>
        <translation>Metadatenvariable nicht kompatibel.</translation>
    </message>
    <message>
        <source>IPC command failed.</source>
        <translation>IPC-Befehl fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Unknown error (%1).</source>
        <translation>Unbekannter Fehler (%1).</translation>
    </message>
    <message>
        <source>Can&apos;t set metadata</source>
        <translation>Metadaten können nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Can&apos;t set metadata variable:
%1

Please make sure you have selected a valid color variable in the settings dialog.</source>
        <translation>Metadatenvariable kann nicht gesetzt werden:
%1

Bitte stellen Sie sicher, dass Sie im Einstellungsdialog eine gültige Farbvariable ausgewählt haben.</translation>
    </message>
    <message>
        <source>Save current image?</source>
        <translation>Aktuelles Bild speichern?</translation>
    </message>
    <message>
        <source>You have activated the &quot;auto save&quot; function and the current image was not saved so far.
Do you want to save it before closing Orvessa?</source>
        <translation>Sie haben die Funktion „Autom. speichern“ aktiviert, und das aktuelle Bild wurde bisher nicht gespeichert.
Möchten Sie es speichern, bevor Orvessa geschlossen wird?</translation>
    </message>
    <message>
        <source>Error: Empty directory: %1</source>
        <translation>Fehler: Leeres Verzeichnis: %1</translation>
    </message>
    <message>
        <source>Can&apos;t step through a directory that is empty or can&apos;t be reached:
&quot;%1&quot;
Does it still exist? Is the drive plugged in / reachable?</source>
        <translation>Ein leeres oder nicht erreichbares Verzeichnis kann nicht durchlaufen werden:
„%1“
Existiert es noch? Ist das Laufwerk angeschlossen / erreichbar?</translation>
    </message>
    <message>
        <source>Error: Couldn&apos;t step through the background images</source>
        <translation>Fehler: Die Hintergrundbilder konnten nicht durchlaufen werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t step through the background images. Try reloading a background image.</source>
        <translation>Die Hintergrundbilder konnten nicht durchlaufen werden. Laden Sie ein Hintergrundbild erneut.</translation>
    </message>
    <message>
        <source>There is no image loaded which could be removed.</source>
        <translation>Es ist kein Bild geladen, das entfernt werden könnte.</translation>
    </message>
    <message>
        <source>Delete image?</source>
        <translation>Bild löschen?</translation>
    </message>
    <message>
        <source>Do you really want to delete this photo, brush and saved results?</source>
        <translation>Möchten Sie dieses Foto, seine Pinseldatei und die gespeicherten Ergebnisse wirklich löschen?</translation>
    </message>
    <message>
        <source>Some files could not be removed:
%1</source>
        <translation>Einige Dateien konnten nicht entfernt werden:
%1</translation>
    </message>
    <message>
        <source>The border is too big for the image size.
The image width and height values have to be at least twice as high as the border size value.</source>
        <translation>Der Rand ist für die Bildgröße zu groß.
Breite und Höhe des Bildes müssen mindestens doppelt so groß sein wie der Rand.</translation>
    </message>
    <message>
        <source>Save Image</source>
        <translation>Bild speichern</translation>
    </message>
    <message>
        <source>Error: Saving failed at: %1</source>
        <translation>Fehler: Speichern fehlgeschlagen unter: %1</translation>
    </message>
    <message>
        <source>Can&apos;t save at:
&quot;%1&quot;
Is the dir writeable and reachable? Is the drive plugged in / reachable?</source>
        <translation>Speichern nicht möglich unter:
„%1“
Ist das Verzeichnis beschreibbar und erreichbar? Ist das Laufwerk angeschlossen / erreichbar?</translation>
    </message>
    <message>
        <source>choose directory to save images to</source>
        <translation>Verzeichnis zum Speichern der Bilder wählen</translation>
    </message>
    <message>
        <source>Saving failed: %1</source>
        <translation>Speichern fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Can&apos;t save:
&quot;%1&quot;
Is the dir writeable and reachable? Is the drive plugged in / reachable?</source>
        <translation>Speichern nicht möglich:
„%1“
Ist das Verzeichnis beschreibbar und erreichbar? Ist das Laufwerk angeschlossen / erreichbar?</translation>
    </message>
    <message>
        <source>Error: Couldn&apos;t load %1</source>
        <translation>Fehler: %1 konnte nicht geladen werden</translation>
    </message>
    <message>
        <source>%1 cannot be loaded: %2</source>
        <translation>%1 kann nicht geladen werden: %2</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
%2</source>
        <translation>Konnte nicht geöffnet werden: %1
%2</translation>
    </message>
    <message>
        <source>Can&apos;t save at:
&quot;%1&quot;
%2</source>
        <translation>Speichern nicht möglich unter:
„%1“
%2</translation>
    </message>
    <message>
        <source>Error: Output size %1 x %2</source>
        <translation>Fehler: Ausgabegröße %1 x %2</translation>
    </message>
    <message>
        <source>Can&apos;t compose the output at %1 x %2 pixels.
%3</source>
        <translation>Die Ausgabe kann nicht mit %1 x %2 Pixeln erstellt werden.
%3</translation>
    </message>
    <message>
        <source>Error: Output padding %1</source>
        <translation>Fehler: Rand der Ausgabe %1</translation>
    </message>
    <message>
        <source>Can&apos;t compose the output with a padding of %1.
%2</source>
        <translation>Die Ausgabe kann nicht mit einem Rand von %1 erstellt werden.
%2</translation>
    </message>
    <message>
        <source>Error: Output margin %1</source>
        <translation>Fehler: Rand um das Motiv %1</translation>
    </message>
    <message>
        <source>Can&apos;t compose the output with a margin of %1.
%2</source>
        <translation>Die Ausgabe kann nicht mit einem Rand von %1 um das Motiv erstellt werden.
%2</translation>
    </message>
    <message>
        <source>Can&apos;t save:
&quot;%1&quot;
%2</source>
        <translation>Speichern nicht möglich:
„%1“
%2</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Application language changed</source>
        <translation>Sprache der Anwendung geändert</translation>
    </message>
    <message>
        <source>The application language has been changed.
The application needs to be restarted to use the new language.</source>
        <translation>Die Sprache der Anwendung wurde geändert.
Die Anwendung muss neu gestartet werden, um die neue Sprache zu verwenden.</translation>
    </message>
    <message>
        <source>Continue working</source>
        <translation>Weiterarbeiten</translation>
    </message>
    <message>
        <source>Quit now</source>
        <translation>Jetzt beenden</translation>
    </message>
    <message>
        <source>Out Of Memory while creating an image.</source>
        <translation>Nicht genügend Speicher beim Erstellen eines Bildes.</translation>
    </message>
    <message>
        <source>There seems to be not enough usable memory.
You can work with smaller images or use a 64-bit version of this program to avoid this problem. %1 %2</source>
        <translation>Es scheint nicht genügend nutzbarer Speicher vorhanden zu sein.
Sie können mit kleineren Bildern arbeiten oder eine 64-Bit-Version dieses Programms verwenden, um dieses Problem zu vermeiden. %1 %2</translation>
    </message>
    <message>
        <source>Fatal error</source>
        <translation>Schwerwiegender Fehler</translation>
    </message>
    <message>
        <source>%1 encountered a fatal error and must be terminated:
%2</source>
        <translation>%1 hat einen schwerwiegenden Fehler festgestellt und muss beendet werden:
%2</translation>
    </message>
    <message>
        <source>No background
image loaded.</source>
        <translation>Kein Hintergrund-
bild geladen.</translation>
    </message>
</context>
<context>
    <name>dz_dialog_saving</name>
    <message>
        <source>Saving... please wait.</source>
        <translation>Speichern... bitte warten.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Saving...</source>
        <translation>Speichern...</translation>
    </message>
    <message>
        <source>%1s / ~%2s</source>
        <translation>%1s / ~%2s</translation>
    </message>
    <message>
        <source>Orvessa will close afterwards.</source>
        <translation>Orvessa wird danach beendet.</translation>
    </message>
</context>
<context>
    <name>dz_dialog_settings</name>
    <message>
        <source>Currently a total of %1 MB of %2 MB physical memory are available.
%3 currently uses %4 MB. With a full buffer and the currently
loaded images it would use %5 MB.</source>
        <translation>Derzeit sind insgesamt %1 MB von %2 MB physischem Speicher verfügbar.
%3 belegt derzeit %4 MB. Mit vollem Puffer und den aktuell
geladenen Bildern würde es %5 MB belegen.</translation>
    </message>
    <message>
        <source>Currently a total of %1 MB of %2 MB physical memory are available.
%3 currently uses %4 MB. With a full buffer and the currently
loaded images it would use %5 MB which is %6% of the available memory.</source>
        <translation>Derzeit sind insgesamt %1 MB von %2 MB physischem Speicher verfügbar.
%3 belegt derzeit %4 MB. Mit vollem Puffer und den aktuell
geladenen Bildern würde es %5 MB belegen, das sind %6% des verfügbaren Speichers.</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Reopen last files on program start</source>
        <translation>Zuletzt geöffnete Dateien beim Programmstart wieder öffnen</translation>
    </message>
    <message>
        <source>Append background name to filename</source>
        <translation>Namen des Hintergrunds an den Dateinamen anhängen</translation>
    </message>
    <message>
        <source>Keep brush when switching images</source>
        <translation>Pinsel beim Bildwechsel beibehalten</translation>
    </message>
    <message>
        <source>Use custom CPU core count:</source>
        <translation>Eigene Anzahl an CPU-Kernen verwenden:</translation>
    </message>
    <message>
        <source>Disable color recovery and desaturation with the white brush</source>
        <translation>Farbrückgewinnung und Entsättigung mit dem weißen Pinsel deaktivieren</translation>
    </message>
    <message>
        <source>Enable color management for the external view</source>
        <translation>Farbmanagement für die externe Ansicht aktivieren</translation>
    </message>
    <message>
        <source>Only enable this if the monitor that displays the external view is calibrated.
This slows down the application a little bit.
If this option is disabled the external view uses the color profile of the main viewport.</source>
        <translation>Nur aktivieren, wenn der Monitor, der die externe Ansicht zeigt, kalibriert ist.
Dies verlangsamt die Anwendung ein wenig.
Ist diese Option deaktiviert, verwendet die externe Ansicht das Farbprofil der Hauptansicht.</translation>
    </message>
    <message>
        <source>Auto save only immediately after loading an image</source>
        <translation>Automatisch nur direkt nach dem Laden eines Bildes speichern</translation>
    </message>
    <message>
        <source>When this option is active the &quot;Auto Save&quot; feature will only save the result directly after an image has been loaded.
This means that changes to the image are not saved. This mode is only for some special usage cases like photo booths.
Unchecked (the default) means that the image is saved before loading another image or quitting the application.</source>
        <translation>Ist diese Option aktiv, speichert die Funktion „Autom. speichern“ das Ergebnis nur direkt nach dem Laden eines Bildes.
Änderungen am Bild werden also nicht gespeichert. Dieser Modus ist nur für besondere Einsatzfälle wie Fotoboxen gedacht.
Nicht aktiviert (Standard) bedeutet, dass das Bild vor dem Laden eines anderen Bildes oder beim Beenden der Anwendung gespeichert wird.</translation>
    </message>
    <message>
        <source>Clears the fallback brush.</source>
        <translation>Leert den Ersatzpinsel.</translation>
    </message>
    <message>
        <source>Remove color information of fully transparent pixels</source>
        <translation>Farbinformationen vollständig transparenter Pixel entfernen</translation>
    </message>
    <message>
        <source>Fills all fully transparent pixels (A: 0) with white. Often improves file size and/or saving time.</source>
        <translation>Füllt alle vollständig transparenten Pixel (A: 0) mit Weiß. Verbessert oft Dateigröße und/oder Speicherdauer.</translation>
    </message>
    <message>
        <source>Pick Quorvel color metadata</source>
        <translation>Quorvel-Farbmetadaten wählen</translation>
    </message>
    <message>
        <source>You can optionally reserve a certain amount of memory to keep the most recent images loaded for faster switching between them.
The memory is an upper limit and not immediatly reserved. Also only up to 95% of physical memory will be used.</source>
        <translation>Sie können optional eine bestimmte Menge Speicher reservieren, um die zuletzt verwendeten Bilder für einen schnelleren Wechsel geladen zu halten.
Der Speicher ist eine Obergrenze und wird nicht sofort reserviert. Außerdem werden höchstens 95% des physischen Speichers genutzt.</translation>
    </message>
    <message>
        <source>Compression:</source>
        <translation>Kompression:</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualität:</translation>
    </message>
    <message>
        <source>Output Format:</source>
        <translation>Ausgabeformat:</translation>
    </message>
    <message>
        <source>Suffix for output files:</source>
        <translation>Suffix für Ausgabedateien:</translation>
    </message>
    <message>
        <source>Mouse wheel speed:</source>
        <translation>Mausradgeschwindigkeit:</translation>
    </message>
    <message>
        <source>Some color profiles are not compatible with all output formats.
In this case another color profile must be used. Use:</source>
        <translation>Manche Farbprofile sind nicht mit allen Ausgabeformaten kompatibel.
In diesem Fall muss ein anderes Farbprofil verwendet werden. Verwenden:</translation>
    </message>
    <message>
        <source>Fallback brush:</source>
        <translation>Ersatzpinsel:</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Sprache:</translation>
    </message>
    <message>
        <source>Transparency grid size:</source>
        <translation>Größe des Transparenzrasters:</translation>
    </message>
    <message>
        <source>Transparency grid colors:</source>
        <translation>Farben des Transparenzrasters:</translation>
    </message>
    <message>
        <source>Last images buffer (in MB):</source>
        <translation>Puffer für letzte Bilder (in MB):</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Open Fallback Brush</source>
        <translation>Ersatzpinsel öffnen</translation>
    </message>
    <message>
        <source>Brush (*.brush)</source>
        <translation>Pinsel (*.brush)</translation>
    </message>
    <message>
        <source>Invalid Selection</source>
        <translation>Ungültige Auswahl</translation>
    </message>
    <message>
        <source>You need to select at least one output format.</source>
        <translation>Sie müssen mindestens ein Ausgabeformat auswählen.</translation>
    </message>
    <message>
        <source>Invalid PNG Compression Setting</source>
        <translation>Ungültige PNG-Kompressionseinstellung</translation>
    </message>
    <message>
        <source>PNG Compression Strength Setting not recognized.
Enter a number between 0 and 9.</source>
        <translation>Die Einstellung der PNG-Kompressionsstärke wurde nicht erkannt.
Geben Sie eine Zahl zwischen 0 und 9 ein.</translation>
    </message>
    <message>
        <source>Invalid JPEG Quality Setting</source>
        <translation>Ungültige JPEG-Qualitätseinstellung</translation>
    </message>
    <message>
        <source>JPEG Quality Setting not recognized.
Enter a number between 1 and 100.</source>
        <translation>Die Einstellung der JPEG-Qualität wurde nicht erkannt.
Geben Sie eine Zahl zwischen 1 und 100 ein.</translation>
    </message>
    <message>
        <source>Invalid CPU Core Count Setting</source>
        <translation>Ungültige Einstellung der CPU-Kernanzahl</translation>
    </message>
    <message>
        <source>CPU core count setting not recognized.
Enter a number between 1 and 100.</source>
        <translation>Die Einstellung der CPU-Kernanzahl wurde nicht erkannt.
Geben Sie eine Zahl zwischen 1 und 100 ein.</translation>
    </message>
    <message>
        <source>Invalid Mouse Wheel Speed Setting</source>
        <translation>Ungültige Einstellung der Mausrad-Geschwindigkeit</translation>
    </message>
    <message>
        <source>Mouse wheel speed setting not recognized.
Enter a number of 1 or more.</source>
        <translation>Die Einstellung der Mausrad-Geschwindigkeit wurde nicht erkannt.
Geben Sie eine Zahl ab 1 ein.</translation>
    </message>
</context>
<context>
    <name>kv::application_log</name>
    <message>
        <source>Application Log</source>
        <translation>Anwendungsprotokoll</translation>
    </message>
    <message>
        <source>Save to disk</source>
        <translation>Auf Datenträger speichern</translation>
    </message>
    <message>
        <source>Clear log</source>
        <translation>Protokoll leeren</translation>
    </message>
    <message>
        <source>Network report</source>
        <translation>Netzwerkbericht</translation>
    </message>
    <message>
        <source>Failed to save application logs</source>
        <translation>Anwendungsprotokolle konnten nicht gespeichert werden</translation>
    </message>
    <message>
        <source>Can&apos;t save the application logs to
%1

You might not have write permission or the disk might be full.</source>
        <translation>Die Anwendungsprotokolle können nicht gespeichert werden unter
%1

Möglicherweise fehlt die Schreibberechtigung oder der Datenträger ist voll.</translation>
    </message>
    <message>
        <source>Failed to write the complete application logs to
%1

Could only write %2/%3 bytes. The disk might be full.</source>
        <translation>Die Anwendungsprotokolle konnten nicht vollständig geschrieben werden nach
%1

Nur %2/%3 Bytes wurden geschrieben. Der Datenträger ist möglicherweise voll.</translation>
    </message>
    <message>
        <source>Application logs saved</source>
        <translation>Anwendungsprotokolle gespeichert</translation>
    </message>
    <message>
        <source>The application logs were saved to
%1</source>
        <translation>Die Anwendungsprotokolle wurden gespeichert unter
%1</translation>
    </message>
    <message>
        <source>Clear application logs</source>
        <translation>Anwendungsprotokolle leeren</translation>
    </message>
    <message>
        <source>Do you really want to clear the application logs?</source>
        <translation>Möchten Sie die Anwendungsprotokolle wirklich leeren?</translation>
    </message>
</context>
<context>
    <name>kv::dialog_3rd_part_lib_info</name>
    <message>
        <source>About 3rd party libraries</source>
        <translation>Über Bibliotheken von Drittanbietern</translation>
    </message>
    <message>
        <source>%1 uses the following open source and/or 3rd party libraries:</source>
        <translation>%1 verwendet die folgenden Open-Source- und/oder Drittanbieter-Bibliotheken:</translation>
    </message>
    <message>
        <source>This software dynamically links to Qt which is licensed under the LGPL license.
The source code of the Qt SDK is available at https://download.qt.io.</source>
        <translation>Diese Software ist dynamisch mit Qt gelinkt, das unter der LGPL-Lizenz steht.
Der Quellcode des Qt SDK ist unter https://download.qt.io erhältlich.</translation>
    </message>
</context>
<context>
    <name>kv::dialog_about</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Webseite:</source>
        <translation>Webseite:</translation>
    </message>
    <message>
        <source>Click here for 3rd party library information</source>
        <translation>Hier klicken für Informationen zu Drittanbieter-Bibliotheken</translation>
    </message>
    <message>
        <source>Copyright %1 Zentavo. All rights reserved.</source>
        <translation>Copyright %1 Zentavo. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>This software uses ExifTool by Phil Harvey.
See https://exiftool.org for details.</source>
        <translation>Diese Software verwendet ExifTool von Phil Harvey.
Details unter https://exiftool.org.</translation>
    </message>
    <message>
        <source>This software uses the FreeImage open source image library.
See https://freeimage.sourceforge.io for details.
FreeImage is used under the FIPL, version 1.0.</source>
        <translation>Diese Software verwendet die Open-Source-Bildbibliothek FreeImage.
Details unter https://freeimage.sourceforge.io.
FreeImage wird unter der FIPL, Version 1.0, verwendet.</translation>
    </message>
    <message>
        <source>This software uses the Little CMS open source color management library.
See https://www.littlecms.com for details.</source>
        <translation>Diese Software verwendet die Open-Source-Farbmanagement-Bibliothek Little CMS.
Details unter https://www.littlecms.com.</translation>
    </message>
</context>
<context>
    <name>metadata_spec</name>
    <message>
        <source>Boolean</source>
        <translation>Wahrheitswert</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Zahl</translation>
    </message>
    <message>
        <source>String</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <source>Rectangle</source>
        <translation>Rechteck</translation>
    </message>
    <message>
        <source>Not Set</source>
        <translation>Nicht gesetzt</translation>
    </message>
</context>
<context>
    <name>widget_theme</name>
    <message>
        <source>Apply theme (loads lookup table and background image)</source>
        <translation>Thema anwenden (lädt Lookup-Tabelle und Hintergrundbild)</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Update theme with current lookup table (Photo section) and background image</source>
        <translation>Thema mit der aktuellen Lookup-Tabelle (Bereich Foto) und dem Hintergrundbild aktualisieren</translation>
    </message>
    <message>
        <source>Delete theme</source>
        <translation>Thema löschen</translation>
    </message>
</context>
<context>
    <name>widget_thumbnail</name>
    <message>
        <source>Load this photo and mask combination.</source>
        <translation>Diese Kombination aus Foto und Maske laden.</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>MainWindow</name>
    <message>
        <source>Export LUT</source>
        <translation>Exporter la LUT</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Couldn&apos;t write the LUT file: %1</source>
        <translation>Impossible d&apos;écrire le fichier LUT : %1</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
Does it still exist? Is the drive plugged in / reachable?</source>
        <translation>Impossible d&apos;ouvrir : %1
Le fichier existe-t-il encore ? Le lecteur est-il branché / accessible ?</translation>
    </message>
    <message>
        <source>Error: Couldn&apos;t open %1</source>
        <translation>Erreur : impossible d&apos;ouvrir %1</translation>
    </message>
    <message>
        <source>All Supported Image Files</source>
        <translation>Tous les fichiers image pris en charge</translation>
    </message>
    <message>
        <source>Open Photo</source>
        <translation>Ouvrir une photo</translation>
    </message>
    <message>
        <source>Reset all values to their defaults</source>
        <translation>Rétablir toutes les valeurs par défaut</translation>
    </message>
    <message>
        <source>Open the settings dialog</source>
        <translation>Ouvrir la boîte de dialogue des paramètres</translation>
    </message>
    <message>
        <source>Show information about the application</source>
        <translation>Afficher des informations sur l&apos;application</translation>
    </message>
    <message>
        <source>Show documentation, shortcuts and usage information</source>
        <translation>Afficher la documentation, les raccourcis clavier et le mode d&apos;emploi</translation>
    </message>
    <message>
        <source>Switch to the photo view</source>
        <translation>Passer à la vue photo</translation>
    </message>
    <message>
        <source>Switch to the mask view</source>
        <translation>Passer à la vue masque</translation>
    </message>
    <message>
        <source>Switch to the background view</source>
        <translation>Passer à la vue arrière-plan</translation>
    </message>
    <message>
        <source>Switch to the composite view</source>
        <translation>Passer à la vue composite</translation>
    </message>
    <message>
        <source>Switch to the output view</source>
        <translation>Passer à la vue de sortie</translation>
    </message>
    <message>
        <source>Delete the current photo and saved image.</source>
        <translation>Supprimer la photo actuelle et l&apos;image enregistrée.</translation>
    </message>
    <message>
        <source>Save this photo</source>
        <translation>Enregistrer cette photo</translation>
    </message>
    <message>
        <source>Process all photos from this folder</source>
        <translation>Traiter toutes les photos de ce dossier</translation>
    </message>
    <message>
        <source>Delete all brush files?</source>
        <translation>Supprimer tous les fichiers de pinceau ?</translation>
    </message>
    <message>
        <source>Orvessa saves drawn brushes and some other information in files ending with .brush.
Do you want to remove all .brush files in &quot;%1&quot;?</source>
        <translation>Orvessa enregistre les coups de pinceau dessinés et d&apos;autres informations dans des fichiers se terminant par .brush.
Voulez-vous supprimer tous les fichiers .brush de « %1 » ?</translation>
    </message>
    <message>
        <source>There&apos;s no output image which could be saved.
You need to load a photo first.</source>
        <translation>Il n&apos;y a aucune image de sortie à enregistrer.
Vous devez d&apos;abord charger une photo.</translation>
    </message>
    <message>
        <source>Use current settings or settings from brush files?</source>
        <translation>Utiliser les paramètres actuels ou ceux des fichiers de pinceau ?</translation>
    </message>
    <message>
        <source>Do you want to use the current settings for every image or use the brush files with existing settings?</source>
        <translation>Voulez-vous utiliser les paramètres actuels pour chaque image ou les fichiers de pinceau avec leurs paramètres existants ?</translation>
    </message>
    <message>
        <source>Current settings</source>
        <translation>Paramètres actuels</translation>
    </message>
    <message>
        <source>Settings from brush files</source>
        <translation>Paramètres des fichiers de pinceau</translation>
    </message>
    <message>
        <source>Changelog</source>
        <translation>Journal des modifications</translation>
    </message>
    <message>
        <source>Keep original size</source>
        <translation>Conserver la taille d&apos;origine</translation>
    </message>
    <message>
        <source>Keep original size (%1x%2 - aspect ratio: %3:%4)</source>
        <translation>Conserver la taille d&apos;origine (%1x%2 - format : %3:%4)</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Masque</translation>
    </message>
    <message>
        <source>Recover Colors</source>
        <translation>Récupérer couleurs</translation>
    </message>
    <message>
        <source>Desaturate Key</source>
        <translation>Désaturer la clé</translation>
    </message>
    <message>
        <source>Remove the color spill on the subject by recovering its original colors</source>
        <translation>Supprimer le débordement de couleur sur le sujet en récupérant ses couleurs d&apos;origine</translation>
    </message>
    <message>
        <source>Remove the color spill on the subject by desaturating the keying color</source>
        <translation>Supprimer le débordement de couleur sur le sujet en désaturant la couleur d&apos;incrustation</translation>
    </message>
    <message>
        <source>Set keying mode to greenscreen</source>
        <translation>Régler le mode d&apos;incrustation sur fond vert</translation>
    </message>
    <message>
        <source>Set keying mode to bluescreen</source>
        <translation>Régler le mode d&apos;incrustation sur fond bleu</translation>
    </message>
    <message>
        <source>Set keying mode to redscreen</source>
        <translation>Régler le mode d&apos;incrustation sur fond rouge</translation>
    </message>
    <message>
        <source>Creates a LUT out of the black and white point optimizer, recover colors
and desaturate key settings and the loaded LUT.</source>
        <translation>Crée une LUT à partir de l&apos;optimiseur des points noir et blanc, des réglages de récupération des couleurs
et de désaturation de la clé, et de la LUT chargée.</translation>
    </message>
    <message>
        <source>Auto Optimize</source>
        <translation>Optimisation auto</translation>
    </message>
    <message>
        <source>Optimize the mask by automatically adjusting the black and white points</source>
        <translation>Optimiser le masque en ajustant automatiquement les points noir et blanc</translation>
    </message>
    <message>
        <source>Shrink Mask</source>
        <translation>Réduire le masque</translation>
    </message>
    <message>
        <source>Crop the photo by treating all pixels outside the red rectangle as fully transparent.
The cropping area can be adjusted by dragging the rectangle borders in the viewport.</source>
        <translation>Recadrer la photo en traitant tous les pixels hors du rectangle rouge comme entièrement transparents.
La zone de recadrage peut être ajustée en faisant glisser les bords du rectangle dans la vue.</translation>
    </message>
    <message>
        <source>Aspect Ratio:</source>
        <translation>Format :</translation>
    </message>
    <message>
        <source>Sets and keeps the shrink rect size at this specified aspect ratio.</source>
        <translation>Fixe et maintient la taille du rectangle de réduction à ce format.</translation>
    </message>
    <message>
        <source>Mark parts of the mask as fully transparent. Zoom the viewport for coarser/finer detailed masking.
Hotkey: 1</source>
        <translation>Marquer des parties du masque comme entièrement transparentes. Zoomez dans la vue pour un masquage plus grossier ou plus fin.
Raccourci : 1</translation>
    </message>
    <message>
        <source>Mark parts of the mask as fully opaque. Zoom the viewport for coarser/finer detailed masking.
Hotkey: 2</source>
        <translation>Marquer des parties du masque comme entièrement opaques. Zoomez dans la vue pour un masquage plus grossier ou plus fin.
Raccourci : 2</translation>
    </message>
    <message>
        <source>Erase manual mask markings. Zoom the viewport for coarser/finer detailed erasing.
Hotkey: 3</source>
        <translation>Effacer les marquages manuels du masque. Zoomez dans la vue pour un effacement plus grossier ou plus fin.
Raccourci : 3</translation>
    </message>
    <message>
        <source>Copy manual mask markings</source>
        <translation>Copier les marquages manuels du masque</translation>
    </message>
    <message>
        <source>Paste manual mask markings</source>
        <translation>Coller les marquages manuels du masque</translation>
    </message>
    <message>
        <source>Highlight manual mask markings</source>
        <translation>Mettre en évidence les marquages manuels du masque</translation>
    </message>
    <message>
        <source>Clear manual mask markings</source>
        <translation>Supprimer les marquages manuels du masque</translation>
    </message>
    <message>
        <source>Highlight pixels which are not fully transparent or opaque.
If black and white points are adjusted correctly only the border between background and subject as well as semi transparent parts of the subject (e.g. glass) should be highlighted.</source>
        <translation>Mettre en évidence les pixels qui ne sont ni entièrement transparents ni entièrement opaques.
Si les points noir et blanc sont bien réglés, seuls la limite entre l&apos;arrière-plan et le sujet et les parties semi-transparentes du sujet (p. ex. du verre) doivent être mises en évidence.</translation>
    </message>
    <message>
        <source>Makes the brush fade more smoothly. The value is in pixel width from edge.
If the pen and the label here are colored red, the pen is too small to draw the desired smoothness.
Zoom out to draw with a bigger pen that can have such a big smoothness.</source>
        <translation>Rend le bord du pinceau plus progressif. La valeur est une largeur en pixels depuis le bord.
Si le crayon et l&apos;étiquette ci-contre sont rouges, le crayon est trop petit pour l&apos;adoucissement voulu.
Dézoomez pour dessiner avec un crayon plus grand qui permet un tel adoucissement.</translation>
    </message>
    <message>
        <source>Brush smoothness:</source>
        <translation>Douceur du pinceau :</translation>
    </message>
    <message>
        <source>Masks small groups of pixels to be fully transparent or opaque depending on whether they are inside or outside the subject. Pixel groups up to this size will be removed.</source>
        <translation>Rend les petits groupes de pixels entièrement transparents ou opaques selon qu&apos;ils se trouvent à l&apos;intérieur ou à l&apos;extérieur du sujet. Les groupes de pixels jusqu&apos;à cette taille sont supprimés.</translation>
    </message>
    <message>
        <source>Dust remover:</source>
        <translation>Anti-poussière :</translation>
    </message>
    <message>
        <source>Hole remover:</source>
        <translation>Bouche-trous :</translation>
    </message>
    <message>
        <source>Mask enlarge:</source>
        <translation>Agrandir le masque :</translation>
    </message>
    <message>
        <source>Increases the size of the mask / transparent areas. Can be used to remove unwanted artifacts at the edges.</source>
        <translation>Agrandit le masque / les zones transparentes. Permet de supprimer des artefacts indésirables sur les bords.</translation>
    </message>
    <message>
        <source>Blurs the mask. Can be used to smooth sharp edges.</source>
        <translation>Floute le masque. Permet d&apos;adoucir les bords nets.</translation>
    </message>
    <message>
        <source>In</source>
        <translation>Int.</translation>
    </message>
    <message>
        <source>Activates the alternate blur mode which only blurs towards opaque areas.
Useful to smooth out the edge without making fully transparent pixels semi transparent again.</source>
        <translation>Active le mode de flou alternatif qui ne floute que vers les zones opaques.
Utile pour adoucir le bord sans rendre de nouveau semi-transparents les pixels entièrement transparents.</translation>
    </message>
    <message>
        <source>Mask blur:</source>
        <translation>Flou du masque :</translation>
    </message>
    <message>
        <source>Navigator</source>
        <translation>Navigateur</translation>
    </message>
    <message>
        <source>Change the background brightness of the viewport</source>
        <translation>Modifier la luminosité de l&apos;arrière-plan de la vue</translation>
    </message>
    <message>
        <source>Open the external view.
The external view is a window that mirrors the viewport. It can be used e.g. to display a preview to the customer.</source>
        <translation>Ouvrir la vue externe.
La vue externe est une fenêtre qui reproduit la vue. Elle peut servir p. ex. à montrer un aperçu au client.</translation>
    </message>
    <message>
        <source>Pick a color for use in Quorvel. Left click to pick, press Escape to abort.</source>
        <translation>Prélever une couleur à utiliser dans Quorvel. Clic gauche pour prélever, Échap pour annuler.</translation>
    </message>
    <message>
        <source>Change the viewport zoom level to the selected percentage</source>
        <translation>Régler le zoom de la vue sur le pourcentage choisi</translation>
    </message>
    <message>
        <source>Set the viewport zoom level to 100%
(each image pixel has the size of a screen pixel, &quot;1:1&quot;)</source>
        <translation>Régler le zoom de la vue sur 100 %
(chaque pixel de l&apos;image a la taille d&apos;un pixel de l&apos;écran, « 1:1 »)</translation>
    </message>
    <message>
        <source>Fit</source>
        <comment>Button in Navigator panel</comment>
        <translation>Ajuster</translation>
    </message>
    <message>
        <source>Fix the image into the viewport</source>
        <translation>Ajuster l&apos;image à la vue</translation>
    </message>
    <message>
        <source>Move to change the viewport zoom level</source>
        <translation>Faire glisser pour modifier le zoom de la vue</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation>Photo</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Décalage</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>Échelle</translation>
    </message>
    <message>
        <source>Load a photo. This is the photo taken with a regular lighting setup.</source>
        <translation>Charger une photo. Il s&apos;agit de la photo prise avec un éclairage normal.</translation>
    </message>
    <message>
        <source>Load previous photo (alphabetically)</source>
        <translation>Charger la photo précédente (ordre alphabétique)</translation>
    </message>
    <message>
        <source>Load next photo (alphabetically)</source>
        <translation>Charger la photo suivante (ordre alphabétique)</translation>
    </message>
    <message>
        <source>Shift foreground image relative to the background image</source>
        <translation>Décaler l&apos;image de premier plan par rapport à l&apos;image d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Fit the foreground image into the background image</source>
        <translation>Ajuster l&apos;image de premier plan à l&apos;image d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Detect Newcomer</source>
        <translation>Détecter les nouveautés</translation>
    </message>
    <message>
        <source>Automatically open new images when they appear in the folder of the currently loaded photo.
All current settings will be transferred to the new photo.</source>
        <translation>Ouvrir automatiquement les nouvelles images dès qu&apos;elles apparaissent dans le dossier de la photo chargée.
Tous les réglages actuels sont appliqués à la nouvelle photo.</translation>
    </message>
    <message>
        <source>Auto Save</source>
        <translation>Enregistrement auto</translation>
    </message>
    <message>
        <source>Automatically save the composite image before loading a new photo</source>
        <translation>Enregistrer automatiquement l&apos;image composite avant de charger une nouvelle photo</translation>
    </message>
    <message>
        <source>Ignore orientation</source>
        <translation>Ignorer l&apos;orientation</translation>
    </message>
    <message>
        <source>Ignore orientation the photo was taken with when loading it.</source>
        <translation>Ignorer l&apos;orientation de prise de vue de la photo lors du chargement.</translation>
    </message>
    <message>
        <source>LUT:</source>
        <translation>LUT :</translation>
    </message>
    <message>
        <source>Load a lookup table with will be applied to the foreground image</source>
        <translation>Charger une table de correspondance (LUT) qui sera appliquée à l&apos;image de premier plan</translation>
    </message>
    <message>
        <source>Remove loaded lookup table</source>
        <translation>Retirer la table de correspondance chargée</translation>
    </message>
    <message>
        <source>Enable/Disable loaded lookup table</source>
        <translation>Activer/désactiver la table de correspondance chargée</translation>
    </message>
    <message>
        <source>Open Lookup Table</source>
        <translation>Ouvrir une table de correspondance</translation>
    </message>
    <message>
        <source>LUT Files (*.cube *.3dl *.kvlut)</source>
        <translation>Fichiers LUT (*.cube *.3dl *.kvlut)</translation>
    </message>
    <message>
        <source>Scale foreground image relative to the background image</source>
        <translation>Mettre à l&apos;échelle l&apos;image de premier plan par rapport à l&apos;image d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Adjust lookup table intensity</source>
        <translation>Régler l&apos;intensité de la table de correspondance</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Select image output directory. All processed images will be saved into this folder.</source>
        <translation>Choisir le dossier de sortie des images. Toutes les images traitées y seront enregistrées.</translation>
    </message>
    <message>
        <source>Output Size</source>
        <translation>Taille de sortie</translation>
    </message>
    <message>
        <source>Save the result in the size of the loaded foreground photo (background mode black, white or transparent) or in the size of the background photo</source>
        <translation>Enregistrer le résultat à la taille de la photo de premier plan chargée (mode d&apos;arrière-plan noir, blanc ou transparent) ou à celle de la photo d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Subject size relative options:</source>
        <translation>Options relatives à la taille du sujet :</translation>
    </message>
    <message>
        <source>Show the subjects bounding box as a turquoise rectangle which snaps to the first pixel which is not fully transparent.
When the background mode is set to black, white or transparent, this area is significant for all Output Size modes but the first.</source>
        <translation>Afficher le cadre englobant du sujet sous forme d&apos;un rectangle turquoise aligné sur le premier pixel qui n&apos;est pas entièrement transparent.
Lorsque le mode d&apos;arrière-plan est noir, blanc ou transparent, cette zone compte pour tous les modes de taille de sortie sauf le premier.</translation>
    </message>
    <message>
        <source>Use Shrink Mask rectangle instead of automatic
bounding box to determine subject size</source>
        <translation>Utiliser le rectangle de « Réduire le masque » au lieu du cadre
englobant automatique pour la taille du sujet</translation>
    </message>
    <message>
        <source>X:</source>
        <translation>X :</translation>
    </message>
    <message>
        <source>Save the image in a specific size.
When the background mode is black, white or transparent, you can add some space around the cropped subject.
The bounding box of the subject can be displayed by the turquoise rectangle button.</source>
        <translation>Enregistrer l&apos;image à une taille précise.
Lorsque le mode d&apos;arrière-plan est noir, blanc ou transparent, vous pouvez ajouter de l&apos;espace autour du sujet détouré.
Le cadre englobant du sujet peut être affiché avec le bouton au rectangle turquoise.</translation>
    </message>
    <message>
        <source>Y:</source>
        <translation>Y :</translation>
    </message>
    <message>
        <source>Fit</source>
        <comment>Mode in Save panel</comment>
        <translation>Ajuster</translation>
    </message>
    <message>
        <source>Fill</source>
        <comment>Mode in Save panel</comment>
        <translation>Remplir</translation>
    </message>
    <message>
        <source>Select scaling mode.
Fit: Keep aspect ratio of the subjects bounding box and fit it into the specified size as large as possible.
Fill: Same as Fit and fill the canvas with the background color to the specified size.</source>
        <translation>Choisir le mode de mise à l&apos;échelle.
Ajuster : conserver les proportions du cadre englobant du sujet et l&apos;inscrire le plus grand possible dans la taille indiquée.
Remplir : comme Ajuster, puis compléter le canevas avec la couleur d&apos;arrière-plan jusqu&apos;à la taille indiquée.</translation>
    </message>
    <message>
        <source>incl. padding:</source>
        <translation>marge incluse :</translation>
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
        <translation>Conserver la taille du sujet</translation>
    </message>
    <message>
        <source>Crop the resulting image to the first pixel which is not fully transparent and add a margin around the subject if needed.
The bounding box of the subject can be displayed by the turquoise rectangle button.</source>
        <translation>Recadrer l&apos;image obtenue au premier pixel qui n&apos;est pas entièrement transparent et ajouter si besoin une marge autour du sujet.
Le cadre englobant du sujet peut être affiché avec le bouton au rectangle turquoise.</translation>
    </message>
    <message>
        <source>plus margin:</source>
        <translation>plus marge :</translation>
    </message>
    <message>
        <source>Keep size, only center subject</source>
        <translation>Conserver la taille, centrer le sujet</translation>
    </message>
    <message>
        <source>Crop the subject and center it in a canvas which has the size of the original image.
The bounding box of the subject can be displayed by the turquoise rectangle button.</source>
        <translation>Détourer le sujet et le centrer sur un canevas de la taille de l&apos;image d&apos;origine.
Le cadre englobant du sujet peut être affiché avec le bouton au rectangle turquoise.</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Thème</translation>
    </message>
    <message>
        <source>Create a new theme from current lookup table (Photo section) and background image</source>
        <translation>Créer un nouveau thème à partir de la table de correspondance actuelle (section Photo) et de l&apos;image d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Delete theme?</source>
        <translation>Supprimer le thème ?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete this theme?</source>
        <translation>Voulez-vous vraiment supprimer ce thème ?</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Arrière-plan</translation>
    </message>
    <message>
        <source>Set background to transparent</source>
        <translation>Arrière-plan transparent</translation>
    </message>
    <message>
        <source>Set background to white</source>
        <translation>Arrière-plan blanc</translation>
    </message>
    <message>
        <source>Set background to black</source>
        <translation>Arrière-plan noir</translation>
    </message>
    <message>
        <source>Set background to loaded image</source>
        <translation>Image chargée comme arrière-plan</translation>
    </message>
    <message>
        <source>Load background image</source>
        <translation>Charger une image d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Load previous background (alphabetically)</source>
        <translation>Charger l&apos;arrière-plan précédent (ordre alphabétique)</translation>
    </message>
    <message>
        <source>Load next background (alphabetically)</source>
        <translation>Charger l&apos;arrière-plan suivant (ordre alphabétique)</translation>
    </message>
    <message>
        <source>Blur: </source>
        <translation>Flou : </translation>
    </message>
    <message>
        <source>Blur the background image</source>
        <translation>Rendre l&apos;image d&apos;arrière-plan floue</translation>
    </message>
    <message>
        <source>Image Manipulations</source>
        <translation>Retouches de l&apos;image</translation>
    </message>
    <message>
        <source>Rotate the image.
You can also hold the alt key in the view and rotate by moving the mouse while holding a mouse button.</source>
        <translation>Faire pivoter l&apos;image.
Vous pouvez aussi maintenir la touche Alt dans la vue et faire pivoter en déplaçant la souris, un bouton enfoncé.</translation>
    </message>
    <message>
        <source>Rotation:</source>
        <translation>Rotation :</translation>
    </message>
    <message>
        <source>Artificial Shadow</source>
        <translation>Ombre artificielle</translation>
    </message>
    <message>
        <source>Shadow Intensity:</source>
        <translation>Intensité de l&apos;ombre :</translation>
    </message>
    <message>
        <source>Shadow Blur:</source>
        <translation>Flou de l&apos;ombre :</translation>
    </message>
    <message>
        <source>Mask Vertical Offset:</source>
        <translation>Décalage vertical du masque :</translation>
    </message>
    <message>
        <source>Open Background</source>
        <translation>Ouvrir un arrière-plan</translation>
    </message>
    <message>
        <source>Startup failed</source>
        <translation>Échec du démarrage</translation>
    </message>
    <message>
        <source>The IPC remote mode failed to start.
Error: %1 (%2)</source>
        <translation>Le mode de commande à distance IPC n&apos;a pas pu démarrer.
Erreur : %1 (%2)</translation>
    </message>
    <message>
        <source>Metadata variable not found.</source>
        <translation>Variable de métadonnées introuvable.</translation>
    </message>
    <message>
        <source>Metadata variable not compatible.</source>
        <translation>Variable de métadonnées incompatible.</translation>
    </message>
    <message>
        <source>IPC command failed.</source>
        <translation>La commande IPC a échoué.</translation>
    </message>
    <message>
        <source>Unknown error (%1).</source>
        <translation>Erreur inconnue (%1).</translation>
    </message>
    <message>
        <source>Can&apos;t set metadata</source>
        <translation>Impossible de définir les métadonnées</translation>
    </message>
    <message>
        <source>Can&apos;t set metadata variable:
%1

Please make sure you have selected a valid color variable in the settings dialog.</source>
        <translation>Impossible de définir la variable de métadonnées :
%1

Veuillez vérifier que vous avez choisi une variable de couleur valide dans la boîte de dialogue des paramètres.</translation>
    </message>
    <message>
        <source>Save current image?</source>
        <translation>Enregistrer l&apos;image actuelle ?</translation>
    </message>
    <message>
        <source>You have activated the &quot;auto save&quot; function and the current image was not saved so far.
Do you want to save it before closing Orvessa?</source>
        <translation>Vous avez activé la fonction « Enregistrement auto » et l&apos;image actuelle n&apos;a pas encore été enregistrée.
Voulez-vous l&apos;enregistrer avant de fermer Orvessa ?</translation>
    </message>
    <message>
        <source>Error: Empty directory: %1</source>
        <translation>Erreur : dossier vide : %1</translation>
    </message>
    <message>
        <source>Can&apos;t step through a directory that is empty or can&apos;t be reached:
&quot;%1&quot;
Does it still exist? Is the drive plugged in / reachable?</source>
        <translation>Impossible de parcourir un dossier vide ou inaccessible :
« %1 »
Existe-t-il encore ? Le disque est-il branché / accessible ?</translation>
    </message>
    <message>
        <source>Error: Couldn&apos;t step through the background images</source>
        <translation>Erreur : impossible de parcourir les images d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Couldn&apos;t step through the background images. Try reloading a background image.</source>
        <translation>Impossible de parcourir les images d&apos;arrière-plan. Essayez de recharger une image d&apos;arrière-plan.</translation>
    </message>
    <message>
        <source>There is no image loaded which could be removed.</source>
        <translation>Aucune image chargée ne peut être supprimée.</translation>
    </message>
    <message>
        <source>Delete image?</source>
        <translation>Supprimer l&apos;image ?</translation>
    </message>
    <message>
        <source>Do you really want to delete this photo, brush and saved results?</source>
        <translation>Voulez-vous vraiment supprimer cette photo, son fichier de pinceau et les résultats enregistrés ?</translation>
    </message>
    <message>
        <source>Some files could not be removed:
%1</source>
        <translation>Certains fichiers n&apos;ont pas pu être supprimés :
%1</translation>
    </message>
    <message>
        <source>The border is too big for the image size.
The image width and height values have to be at least twice as high as the border size value.</source>
        <translation>La bordure est trop grande pour la taille de l&apos;image.
La largeur et la hauteur de l&apos;image doivent valoir au moins le double de la bordure.</translation>
    </message>
    <message>
        <source>Save Image</source>
        <translation>Enregistrer l&apos;image</translation>
    </message>
    <message>
        <source>Error: Saving failed at: %1</source>
        <translation>Erreur : échec de l&apos;enregistrement dans : %1</translation>
    </message>
    <message>
        <source>Can&apos;t save at:
&quot;%1&quot;
Is the dir writeable and reachable? Is the drive plugged in / reachable?</source>
        <translation>Impossible d&apos;enregistrer dans :
« %1 »
Le dossier est-il accessible en écriture ? Le disque est-il branché / accessible ?</translation>
    </message>
    <message>
        <source>choose directory to save images to</source>
        <translation>choisir le dossier où enregistrer les images</translation>
    </message>
    <message>
        <source>Saving failed: %1</source>
        <translation>Échec de l&apos;enregistrement : %1</translation>
    </message>
    <message>
        <source>Can&apos;t save:
&quot;%1&quot;
Is the dir writeable and reachable? Is the drive plugged in / reachable?</source>
        <translation>Impossible d&apos;enregistrer :
« %1 »
Le dossier est-il accessible en écriture ? Le disque est-il branché / accessible ?</translation>
    </message>
    <message>
        <source>Error: Couldn&apos;t load %1</source>
        <translation>Erreur : impossible de charger %1</translation>
    </message>
    <message>
        <source>%1 cannot be loaded: %2</source>
        <translation>%1 ne peut pas être chargé : %2</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
%2</source>
        <translation>Impossible d&apos;ouvrir : %1
%2</translation>
    </message>
    <message>
        <source>Can&apos;t save at:
&quot;%1&quot;
%2</source>
        <translation>Impossible d&apos;enregistrer dans :
« %1 »
%2</translation>
    </message>
    <message>
        <source>Error: Output size %1 x %2</source>
        <translation>Erreur : taille de sortie %1 x %2</translation>
    </message>
    <message>
        <source>Can&apos;t compose the output at %1 x %2 pixels.
%3</source>
        <translation>Impossible de composer la sortie à %1 x %2 pixels.
%3</translation>
    </message>
    <message>
        <source>Error: Output padding %1</source>
        <translation>Erreur : marge de sortie %1</translation>
    </message>
    <message>
        <source>Can&apos;t compose the output with a padding of %1.
%2</source>
        <translation>Impossible de composer la sortie avec une marge de %1.
%2</translation>
    </message>
    <message>
        <source>Error: Output margin %1</source>
        <translation>Erreur : marge autour du sujet %1</translation>
    </message>
    <message>
        <source>Can&apos;t compose the output with a margin of %1.
%2</source>
        <translation>Impossible de composer la sortie avec une marge de %1 autour du sujet.
%2</translation>
    </message>
    <message>
        <source>Can&apos;t save:
&quot;%1&quot;
%2</source>
        <translation>Impossible d&apos;enregistrer :
« %1 »
%2</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Application language changed</source>
        <translation>Langue de l&apos;application modifiée</translation>
    </message>
    <message>
        <source>The application language has been changed.
The application needs to be restarted to use the new language.</source>
        <translation>La langue de l&apos;application a été modifiée.
L&apos;application doit être redémarrée pour utiliser la nouvelle langue.</translation>
    </message>
    <message>
        <source>Continue working</source>
        <translation>Continuer à travailler</translation>
    </message>
    <message>
        <source>Quit now</source>
        <translation>Quitter maintenant</translation>
    </message>
    <message>
        <source>Out Of Memory while creating an image.</source>
        <translation>Mémoire insuffisante lors de la création d&apos;une image.</translation>
    </message>
    <message>
        <source>There seems to be not enough usable memory.
You can work with smaller images or use a 64-bit version of this program to avoid this problem. %1 %2</source>
        <translation>Il semble ne pas y avoir assez de mémoire utilisable.
Vous pouvez travailler avec des images plus petites ou utiliser une version 64 bits de ce programme pour éviter ce problème. %1 %2</translation>
    </message>
    <message>
        <source>Fatal error</source>
        <translation>Erreur fatale</translation>
    </message>
    <message>
        <source>%1 encountered a fatal error and must be terminated:
%2</source>
        <translation>%1 a rencontré une erreur fatale et doit être fermé :
%2</translation>
    </message>
    <message>
        <source>No background
image loaded.</source>
        <translation>Aucune image
d&apos;arrière-plan chargée.</translation>
    </message>
</context>
<context>
    <name>dz_dialog_saving</name>
    <message>
        <source>Saving... please wait.</source>
        <translation>Enregistrement... veuillez patienter.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Saving...</source>
        <translation>Enregistrement...</translation>
    </message>
    <message>
        <source>%1s / ~%2s</source>
        <translation>%1s / ~%2s</translation>
    </message>
    <message>
        <source>Orvessa will close afterwards.</source>
        <translation>Orvessa se fermera ensuite.</translation>
    </message>
</context>
<context>
    <name>dz_dialog_settings</name>
    <message>
        <source>Currently a total of %1 MB of %2 MB physical memory are available.
%3 currently uses %4 MB. With a full buffer and the currently
loaded images it would use %5 MB.</source>
        <translation>Actuellement, %1 Mo sur %2 Mo de mémoire physique sont disponibles.
%3 utilise actuellement %4 Mo. Avec un tampon plein et les images
actuellement chargées, il utiliserait %5 Mo.</translation>
    </message>
    <message>
        <source>Currently a total of %1 MB of %2 MB physical memory are available.
%3 currently uses %4 MB. With a full buffer and the currently
loaded images it would use %5 MB which is %6% of the available memory.</source>
        <translation>Actuellement, %1 Mo sur %2 Mo de mémoire physique sont disponibles.
%3 utilise actuellement %4 Mo. Avec un tampon plein et les images
actuellement chargées, il utiliserait %5 Mo, soit %6 % de la mémoire disponible.</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Reopen last files on program start</source>
        <translation>Rouvrir les derniers fichiers au démarrage</translation>
    </message>
    <message>
        <source>Append background name to filename</source>
        <translation>Ajouter le nom de l&apos;arrière-plan au nom de fichier</translation>
    </message>
    <message>
        <source>Keep brush when switching images</source>
        <translation>Conserver le pinceau lors du changement d&apos;image</translation>
    </message>
    <message>
        <source>Use custom CPU core count:</source>
        <translation>Nombre de cœurs CPU personnalisé :</translation>
    </message>
    <message>
        <source>Disable color recovery and desaturation with the white brush</source>
        <translation>Désactiver la récupération des couleurs et la désaturation avec le pinceau blanc</translation>
    </message>
    <message>
        <source>Enable color management for the external view</source>
        <translation>Activer la gestion des couleurs pour la vue externe</translation>
    </message>
    <message>
        <source>Only enable this if the monitor that displays the external view is calibrated.
This slows down the application a little bit.
If this option is disabled the external view uses the color profile of the main viewport.</source>
        <translation>N&apos;activez cette option que si l&apos;écran qui affiche la vue externe est calibré.
Cela ralentit un peu l&apos;application.
Si cette option est désactivée, la vue externe utilise le profil colorimétrique de la vue principale.</translation>
    </message>
    <message>
        <source>Auto save only immediately after loading an image</source>
        <translation>Enregistrement auto uniquement juste après le chargement d&apos;une image</translation>
    </message>
    <message>
        <source>When this option is active the &quot;Auto Save&quot; feature will only save the result directly after an image has been loaded.
This means that changes to the image are not saved. This mode is only for some special usage cases like photo booths.
Unchecked (the default) means that the image is saved before loading another image or quitting the application.</source>
        <translation>Lorsque cette option est active, la fonction « Enregistrement auto » n&apos;enregistre le résultat que juste après le chargement d&apos;une image.
Les modifications de l&apos;image ne sont donc pas enregistrées. Ce mode est réservé à des usages particuliers comme les photomatons.
Décochée (par défaut), l&apos;image est enregistrée avant le chargement d&apos;une autre image ou la fermeture de l&apos;application.</translation>
    </message>
    <message>
        <source>Clears the fallback brush.</source>
        <translation>Efface le pinceau de secours.</translation>
    </message>
    <message>
        <source>Remove color information of fully transparent pixels</source>
        <translation>Supprimer les informations de couleur des pixels entièrement transparents</translation>
    </message>
    <message>
        <source>Fills all fully transparent pixels (A: 0) with white. Often improves file size and/or saving time.</source>
        <translation>Remplit de blanc tous les pixels entièrement transparents (A : 0). Réduit souvent la taille du fichier et/ou la durée d&apos;enregistrement.</translation>
    </message>
    <message>
        <source>Pick Quorvel color metadata</source>
        <translation>Choisir la métadonnée de couleur Quorvel</translation>
    </message>
    <message>
        <source>You can optionally reserve a certain amount of memory to keep the most recent images loaded for faster switching between them.
The memory is an upper limit and not immediatly reserved. Also only up to 95% of physical memory will be used.</source>
        <translation>Vous pouvez réserver une certaine quantité de mémoire pour garder chargées les images les plus récentes et passer plus vite de l&apos;une à l&apos;autre.
Cette mémoire est une limite supérieure et n&apos;est pas réservée immédiatement. De plus, au plus 95 % de la mémoire physique sont utilisés.</translation>
    </message>
    <message>
        <source>Compression:</source>
        <translation>Compression :</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualité :</translation>
    </message>
    <message>
        <source>Output Format:</source>
        <translation>Format de sortie :</translation>
    </message>
    <message>
        <source>Suffix for output files:</source>
        <translation>Suffixe des fichiers de sortie :</translation>
    </message>
    <message>
        <source>Mouse wheel speed:</source>
        <translation>Vitesse de la molette :</translation>
    </message>
    <message>
        <source>Some color profiles are not compatible with all output formats.
In this case another color profile must be used. Use:</source>
        <translation>Certains profils colorimétriques ne sont pas compatibles avec tous les formats de sortie.
Dans ce cas, un autre profil doit être utilisé. Utiliser :</translation>
    </message>
    <message>
        <source>Fallback brush:</source>
        <translation>Pinceau de secours :</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Langue :</translation>
    </message>
    <message>
        <source>Transparency grid size:</source>
        <translation>Taille de la grille de transparence :</translation>
    </message>
    <message>
        <source>Transparency grid colors:</source>
        <translation>Couleurs de la grille de transparence :</translation>
    </message>
    <message>
        <source>Last images buffer (in MB):</source>
        <translation>Tampon des dernières images (en Mo) :</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Open Fallback Brush</source>
        <translation>Ouvrir le pinceau de secours</translation>
    </message>
    <message>
        <source>Brush (*.brush)</source>
        <translation>Pinceau (*.brush)</translation>
    </message>
    <message>
        <source>Invalid Selection</source>
        <translation>Sélection non valide</translation>
    </message>
    <message>
        <source>You need to select at least one output format.</source>
        <translation>Vous devez choisir au moins un format de sortie.</translation>
    </message>
    <message>
        <source>Invalid PNG Compression Setting</source>
        <translation>Réglage de compression PNG non valide</translation>
    </message>
    <message>
        <source>PNG Compression Strength Setting not recognized.
Enter a number between 0 and 9.</source>
        <translation>Réglage du niveau de compression PNG non reconnu.
Saisissez un nombre entre 0 et 9.</translation>
    </message>
    <message>
        <source>Invalid JPEG Quality Setting</source>
        <translation>Réglage de qualité JPEG non valide</translation>
    </message>
    <message>
        <source>JPEG Quality Setting not recognized.
Enter a number between 1 and 100.</source>
        <translation>Réglage de qualité JPEG non reconnu.
Saisissez un nombre entre 1 et 100.</translation>
    </message>
    <message>
        <source>Invalid CPU Core Count Setting</source>
        <translation>Réglage du nombre de cœurs CPU non valide</translation>
    </message>
    <message>
        <source>CPU core count setting not recognized.
Enter a number between 1 and 100.</source>
        <translation>Réglage du nombre de cœurs CPU non reconnu.
Saisissez un nombre entre 1 et 100.</translation>
    </message>
    <message>
        <source>Invalid Mouse Wheel Speed Setting</source>
        <translation>Réglage de la vitesse de la molette non valide</translation>
    </message>
    <message>
        <source>Mouse wheel speed setting not recognized.
Enter a number of 1 or more.</source>
        <translation>Réglage de la vitesse de la molette non reconnu.
Saisissez un nombre égal ou supérieur à 1.</translation>
    </message>
</context>
<context>
    <name>kv::application_log</name>
    <message>
        <source>Application Log</source>
        <translation>Journal de l&apos;application</translation>
    </message>
    <message>
        <source>Save to disk</source>
        <translation>Enregistrer sur le disque</translation>
    </message>
    <message>
        <source>Clear log</source>
        <translation>Effacer le journal</translation>
    </message>
    <message>
        <source>Network report</source>
        <translation>Rapport réseau</translation>
    </message>
    <message>
        <source>Failed to save application logs</source>
        <translation>Échec de l&apos;enregistrement des journaux de l&apos;application</translation>
    </message>
    <message>
        <source>Can&apos;t save the application logs to
%1

You might not have write permission or the disk might be full.</source>
        <translation>Impossible d&apos;enregistrer les journaux de l&apos;application dans
%1

Vous n&apos;avez peut-être pas le droit d&apos;écriture ou le disque est peut-être plein.</translation>
    </message>
    <message>
        <source>Failed to write the complete application logs to
%1

Could only write %2/%3 bytes. The disk might be full.</source>
        <translation>Impossible d&apos;écrire entièrement les journaux de l&apos;application dans
%1

Seuls %2/%3 octets ont pu être écrits. Le disque est peut-être plein.</translation>
    </message>
    <message>
        <source>Application logs saved</source>
        <translation>Journaux de l&apos;application enregistrés</translation>
    </message>
    <message>
        <source>The application logs were saved to
%1</source>
        <translation>Les journaux de l&apos;application ont été enregistrés dans
%1</translation>
    </message>
    <message>
        <source>Clear application logs</source>
        <translation>Effacer les journaux de l&apos;application</translation>
    </message>
    <message>
        <source>Do you really want to clear the application logs?</source>
        <translation>Voulez-vous vraiment effacer les journaux de l&apos;application ?</translation>
    </message>
</context>
<context>
    <name>kv::dialog_3rd_part_lib_info</name>
    <message>
        <source>About 3rd party libraries</source>
        <translation>À propos des bibliothèques tierces</translation>
    </message>
    <message>
        <source>%1 uses the following open source and/or 3rd party libraries:</source>
        <translation>%1 utilise les bibliothèques open source et/ou tierces suivantes :</translation>
    </message>
    <message>
        <source>This software dynamically links to Qt which is licensed under the LGPL license.
The source code of the Qt SDK is available at https://download.qt.io.</source>
        <translation>Ce logiciel est lié dynamiquement à Qt, distribué sous licence LGPL.
Le code source du SDK Qt est disponible sur https://download.qt.io.</translation>
    </message>
</context>
<context>
    <name>kv::dialog_about</name>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version :</translation>
    </message>
    <message>
        <source>Webseite:</source>
        <translation>Site web :</translation>
    </message>
    <message>
        <source>Click here for 3rd party library information</source>
        <translation>Cliquez ici pour les informations sur les bibliothèques tierces</translation>
    </message>
    <message>
        <source>Copyright %1 Zentavo. All rights reserved.</source>
        <translation>Copyright %1 Zentavo. Tous droits réservés.</translation>
    </message>
    <message>
        <source>This software uses ExifTool by Phil Harvey.
See https://exiftool.org for details.</source>
        <translation>Ce logiciel utilise ExifTool de Phil Harvey.
Plus de détails sur https://exiftool.org.</translation>
    </message>
    <message>
        <source>This software uses the FreeImage open source image library.
See https://freeimage.sourceforge.io for details.
FreeImage is used under the FIPL, version 1.0.</source>
        <translation>Ce logiciel utilise la bibliothèque d&apos;images open source FreeImage.
Plus de détails sur https://freeimage.sourceforge.io.
FreeImage est utilisée sous la licence FIPL, version 1.0.</translation>
    </message>
    <message>
        <source>This software uses the Little CMS open source color management library.
See https://www.littlecms.com for details.</source>
        <translation>Ce logiciel utilise la bibliothèque de gestion des couleurs open source Little CMS.
Plus de détails sur https://www.littlecms.com.</translation>
    </message>
</context>
<context>
    <name>metadata_spec</name>
    <message>
        <source>Boolean</source>
        <translation>Booléen</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>String</source>
        <translation>Texte</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Couleur</translation>
    </message>
    <message>
        <source>Rectangle</source>
        <translation>Rectangle</translation>
    </message>
    <message>
        <source>Not Set</source>
        <translation>Non défini</translation>
    </message>
</context>
<context>
    <name>widget_theme</name>
    <message>
        <source>Apply theme (loads lookup table and background image)</source>
        <translation>Appliquer le thème (charge la table de correspondance et l&apos;image d&apos;arrière-plan)</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Update theme with current lookup table (Photo section) and background image</source>
        <translation>Mettre à jour le thème avec la table de correspondance actuelle (section Photo) et l&apos;image d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Delete theme</source>
        <translation>Supprimer le thème</translation>
    </message>
</context>
<context>
    <name>widget_thumbnail</name>
    <message>
        <source>Load this photo and mask combination.</source>
        <translation>Charger cette combinaison de photo et de masque.</translation>
    </message>
</context>
</TS>

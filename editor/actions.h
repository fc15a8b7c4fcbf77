// What the editor's shortcuts do beyond editing the settings: each takes the row's argument.
#pragma once

namespace sigbar {

struct EditorState;

void quitEditor(EditorState& editor, int);
void toggleKeyList(EditorState& editor, int);
void saveBannerFile(EditorState& editor, int);
void saveBannerAs(EditorState& editor, int);
void chooseTextFont(EditorState& editor, int);
void chooseTextColour(EditorState& editor, int);
void chooseOutlineColour(EditorState& editor, int);
void chooseShadowColour(EditorState& editor, int);
void nextPictureSet(EditorState& editor, int);
void choosePictureSet(EditorState& editor, int);
void copyBannerLink(EditorState& editor, int);
void undoTextEdit(EditorState& editor, int);
void redoTextEdit(EditorState& editor, int);
// Size, bold, italic, smoothing and the offsets back to the start's, the rest kept.
void resetTextStyle(EditorState& editor, int);
// After a settings key: the new state on the status line.
void showSettingsState(EditorState& editor);

}  // namespace sigbar

// What the editor's shortcuts do beyond editing the settings: each takes the row's argument.
#pragma once

void quitEditor(int);
void toggleKeyList(int);
void saveBannerFile(int);
void saveBannerAs(int);
void chooseTextFont(int);
void chooseTextColour(int);
void undoTextEdit(int);
void redoTextEdit(int);

#pragma once
// "Select User:" of the list windows: the user names of the shared user
// dataset; choosing one moves the dataset to that user (it starts on the
// logged-in user). The windows put it back on the logged-in user when they close.

class QComboBox;
class QWidget;
class TDataForm2;

QComboBox *MakeListUserChooser(TDataForm2 &dm, QWidget *parent);

object Form1: TForm1
  Left = 192
  Top = 107
  Width = 177
  Height = 73
  Caption = 'Tunorra'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  ShowHint = True
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object stext: TQmScrollingText
    Left = 0
    Top = 24
    Width = 169
    Height = 18
    Text = 'Text'
    Speed = 25
    EdgeFadeWidth = 30
    TextDirection = tdRightToLeft
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clTeal
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold, fsItalic]
    ParentFont = False
  end
  object MediaPlayer1: TMediaPlayer
    Left = 160
    Top = 64
    Width = 253
    Height = 30
    Visible = False
    TabOrder = 0
  end
  object Memo1: TMemo
    Left = 0
    Top = 56
    Width = 185
    Height = 41
    TabOrder = 1
    Visible = False
    WordWrap = False
  end
  object BitBtn1: TBitBtn
    Left = 0
    Top = 0
    Width = 33
    Height = 25
    Hint = 'Open MP3'
    TabOrder = 2
    OnClick = BitBtn1Click
    Glyph = ':/resources/bitbtn1.bmp'
  end
  object BitBtn2: TBitBtn
    Left = 32
    Top = 0
    Width = 33
    Height = 25
    Hint = 'Open BookMark'
    TabOrder = 3
    OnClick = BitBtn2Click
    Glyph = ':/resources/bitbtn2.bmp'
  end
  object BitBtn3: TBitBtn
    Left = 64
    Top = 0
    Width = 33
    Height = 25
    Hint = 'Save Bookmark'
    TabOrder = 4
    OnClick = BitBtn3Click
    Glyph = ':/resources/bitbtn3.bmp'
  end
  object BitBtn4: TBitBtn
    Left = 96
    Top = 0
    Width = 25
    Height = 25
    Hint = 'Play'
    TabOrder = 5
    OnClick = BitBtn4Click
    Glyph = ':/resources/bitbtn4.bmp'
  end
  object BitBtn5: TBitBtn
    Left = 120
    Top = 0
    Width = 25
    Height = 25
    Hint = 'Stop'
    TabOrder = 6
    OnClick = BitBtn5Click
    Glyph = ':/resources/bitbtn5.bmp'
  end
  object BitBtn6: TBitBtn
    Left = 144
    Top = 0
    Width = 25
    Height = 25
    Hint = 'About'
    TabOrder = 7
    OnClick = BitBtn6Click
    Glyph = ':/resources/bitbtn6.bmp'
  end
  object Open: TOpenDialog
    Filter = 'MP3 files (*.mp3)|*.mp3|Audio books (*.mp3 *.m4b *.m4a *.opus *.ogg *.oga *.flac)|*.mp3;*.m4b;*.m4a;*.opus;*.ogg;*.oga;*.flac|All files|*'
    Title = 'Open .MP3 File'
  end
  object Open1: TOpenDialog
    Filter = 'Book Mark|*.bmk'
    Title = 'Open Bookmark'
  end
end

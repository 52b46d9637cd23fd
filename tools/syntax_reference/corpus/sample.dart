/// Documentation comment
import 'package:flutter/material.dart';
@immutable
class Card extends StatelessWidget {
  final String title = r'raw\n' + "esc\"aped";
  /* outer /* inner */ still */ late final int n = 0xFF;
  String get text => '''multi
line ''' + """other
""";
}

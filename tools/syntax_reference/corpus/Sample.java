@Override
public sealed interface Shape permits Circle, Square {
    record Circle(double r) implements Shape {}
    static final long MAX = 9_223L;
    char c = '\n'; String s = "tab\there";
}

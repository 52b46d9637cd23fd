@JvmStatic
data class User(val name: String, var age: Int = 0) {
    companion object { const val MAX = 10 }
    /* a /* nested */ comment */ fun greet() = "Hi, $name"
}

#[derive(Debug)]
/// Docs
pub struct Point<'a> { x: i32, name: &'a str }
/* outer /* inner */ still comment */ fn main() {
    let mut v = vec![1u8, 0xFFu8, 2_000];
    println!("{:?} \"quoted\"", v);
    /* opens
       /* nested
       */ still
    */ done();
}
